#include "PidFileLock.h"

#include <cerrno>

#include "io/FileHandle.h"
#include "lib/IOException.h"

namespace {

const int lockProbeMode = FileHandle::OpenExisting | FileHandle::OpenLockExclusive;
const int lockWaitMode = FileHandle::OpenWrite | FileHandle::OpenExisting | FileHandle::OpenLockExclusive |
                         FileHandle::OpenLockWait;
static_assert(lockProbeMode == 18 && lockWaitMode == 83, "the pid-file lock modes are fixed");

} // namespace

bool isPidFileLocked(const String& pidFile) {
    FileHandle handle;
    try {
        handle.open(pidFile, lockProbeMode, nullptr);
    } catch (const IOException& e) {
        return e.getStatus() == EAGAIN;
    }
    handle.close();
    return false;
}

void waitForPidFileLock(const String& pidFile) {
    FileHandle handle;
    handle.open(pidFile, lockWaitMode, nullptr);
    handle.close();
}
