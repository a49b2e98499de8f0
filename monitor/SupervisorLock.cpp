#include "SupervisorLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "MonitorLog.h"
#include "lib/IOException.h"

namespace {

// A path that keeps being replaced while it is locked is given up on after
// this many attempts.
const int lockAttempts = 100;

[[noreturn]] void throwOpenError(const char* what, const char* path, int error) {
    throw IOException(String(what).append(path), Status(error));
}

// True when path names the file open at descriptor.
bool namesLockedFile(const char* path, int descriptor) {
    struct stat atPath, locked;
    return stat(path, &atPath) == 0 && fstat(descriptor, &locked) == 0 && atPath.st_dev == locked.st_dev &&
           atPath.st_ino == locked.st_ino;
}

// The open descriptor, or -1 with fault set when root may not use the file.
// O_NONBLOCK keeps a FIFO or device from holding up the open.
int openLockFile(const char* path, const char*& fault) {
    int descriptor = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (descriptor < 0)
        throwOpenError("Error opening ", path, errno);
    struct stat status;
    if (fstat(descriptor, &status) != 0) {
        int error = errno;
        close(descriptor);
        throwOpenError("Error opening ", path, error);
    }
    fault = geteuid() == 0 ? lockFileFault(status) : nullptr;
    if (fault) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace

SupervisorLockAttempt trySupervisorLock(const char* path) {
    for (int attempt = 0; attempt < lockAttempts; ++attempt) {
        const char* fault = nullptr;
        int descriptor = openLockFile(path, fault);
        if (descriptor < 0)
            return SupervisorLockAttempt{-1, fault};
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            close(descriptor);
            if (error == EWOULDBLOCK)
                return SupervisorLockAttempt{-1, nullptr};
            throwOpenError("Error opening (locking) ", path, error);
        }
        // Removed or replaced between the open and the lock: the lock of a
        // file that is no longer at the path keeps nobody out.
        if (namesLockedFile(path, descriptor))
            return SupervisorLockAttempt{descriptor, nullptr};
        close(descriptor);
    }
    throwOpenError("Error opening (locking) ", path, ESTALE);
}

int recordSupervisor(int lock, pid_t supervisor, const char* path) {
    char text[24];
    int length = snprintf(text, sizeof text, "%d\n", static_cast<int>(supervisor));
    int error = 0;
    if (ftruncate(lock, 0) != 0) {
        error = errno;
    } else {
        ssize_t written = pwrite(lock, text, length, 0);
        if (written != length)
            error = written < 0 ? errno : ENOSPC;
    }
    if (error)
        monitorLog.Write(SysLog::SevWarning, "error recording the supervisor's pid in %s, status = %s", path,
                         Status(error).toString().pointer);
    return error;
}

int reclaimSupervisorLock(int lock, const char* path) {
    if (namesLockedFile(path, lock))
        return lock;
    SupervisorLockAttempt attempt{-1, nullptr};
    try {
        attempt = trySupervisorLock(path);
    } catch (const IOException& e) {
        monitorLog.Write(SysLog::SevError, "error opening %s: %s", path, e.toString().pointer);
        return lock;
    }
    if (attempt.fault) {
        monitorLog.Write(SysLog::SevError, "error trusting %s: %s", path, attempt.fault);
        return lock;
    }
    close(lock);
    if (attempt.lock < 0)
        return -1;
    recordSupervisor(attempt.lock, getpid(), path);
    return attempt.lock;
}

const char* lockFileFault(const struct stat& status) {
    if (!S_ISREG(status.st_mode))
        return "not a regular file";
    if (status.st_nlink != 1)
        return "more than one link";
    if (status.st_uid != 0)
        return "not owned by root";
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return "open to group or others";
    return nullptr;
}
