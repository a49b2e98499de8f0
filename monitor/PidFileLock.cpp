#include "PidFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "io/FileHandle.h"

namespace {

const int lockWaitMode = FileHandle::OpenWrite | FileHandle::OpenExisting | FileHandle::OpenLockExclusive |
                         FileHandle::OpenLockWait;
static_assert(lockWaitMode == 83, "the pid-file wait mode is fixed");

} // namespace

// The probe opens read-only and locks exclusively without waiting, as open
// mode 18 does; O_NONBLOCK keeps the open itself from waiting for a writer
// when the path is a FIFO.
bool isPidFileLocked(const String& pidFile) {
    int descriptor = open(pidFile.pointer, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    bool locked = isLockedByAnother(descriptor);
    close(descriptor);
    return locked;
}

bool isLockedByAnother(int descriptor) {
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK;
    flock(descriptor, LOCK_UN);
    return false;
}

void waitForPidFileLock(const String& pidFile) {
    FileHandle handle;
    handle.open(pidFile, lockWaitMode, nullptr);
    handle.close();
}
