#include "PidFileLock.h"

#include "io/FileHandle.h"

namespace {

const int lockWaitMode = FileHandle::OpenWrite | FileHandle::OpenExisting | FileHandle::OpenLockExclusive |
                         FileHandle::OpenLockWait;
static_assert(lockWaitMode == 83, "the pid-file wait mode is fixed");

} // namespace

void waitForPidFileLock(const String& pidFile) {
    FileHandle handle;
    handle.open(pidFile, lockWaitMode, nullptr);
    handle.close();
}
