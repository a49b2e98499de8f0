#include "LockProbe.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "PidFileText.h"
#include "SupervisorLock.h"

namespace {

LockProbe failed(int error) {
    return LockProbe{LockProbe::Error, error};
}

// Opens path read-only for a probe; O_NONBLOCK keeps the open from waiting
// for a writer when the path is a FIFO. Returns -1 with the answer when it
// cannot be opened: Absent, what the kernel's table says when the caller may
// not read the file, or Error; errno is then the open's.
int openForProbe(const char* path, int flags, LockProbe& unopened) {
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
    if (descriptor >= 0)
        return descriptor;
    const int error = errno;
    if (error == ENOENT) {
        unopened = LockProbe{LockProbe::Absent, 0};
    } else if (error == EACCES || error == EPERM) {
        unopened = probeLockWithoutOpening(path);
        if (unopened.state == LockProbe::Error)
            unopened = failed(error);
    } else {
        unopened = failed(error);
    }
    errno = error;
    return -1;
}

// True when a line of /proc/locks is a flock held (not waited for) on the
// file with device and inode. A line is "N: FLOCK ADVISORY WRITE pid
// major:minor:inode start end"; a waiter's has "->" after the number.
bool isFlockHeldOn(const char* line, dev_t device, ino_t inode) {
    char kind[16];
    unsigned major = 0, minor = 0;
    unsigned long long number = 0;
    if (sscanf(line, "%*d: %15s %*s %*s %*d %x:%x:%llu", kind, &major, &minor, &number) != 4)
        return false;
    return strcmp(kind, "FLOCK") == 0 && makedev(major, minor) == device && number == inode;
}

// Whether the kernel's table of locks lists a flock held on file: Free, Held
// or Error (the errno of reading the table).
LockProbe probeLockTable(const struct stat& file) {
    FILE* table = fopen("/proc/locks", "re");
    if (!table)
        return failed(errno);
    char line[256];
    bool held = false;
    while (!held && fgets(line, sizeof line, table))
        held = isFlockHeldOn(line, file.st_dev, file.st_ino);
    const int error = ferror(table) ? errno : 0;
    fclose(table);
    if (error)
        return failed(error);
    return LockProbe{held ? LockProbe::Held : LockProbe::Free, 0};
}

// probe with named as its supervisor when named has the lock file (file) open.
SupervisorProbe namedIfHolding(SupervisorProbe probe, pid_t named, const struct stat& file) {
    switch (processHoldsFile(named, file)) {
    case FileHolding::Open:
    case FileHolding::Unknown:
        probe.supervisor = named;
        break;
    case FileHolding::NotOpen:
        break;
    case FileHolding::Failed:
        probe.lock = failed(errno);
        break;
    }
    return probe;
}

// The supervisor's pid from the first line of its lock file, or 0.
pid_t recordedSupervisor(FILE* file) {
    const PidFileText text = readProcessId(file);
    return text.outcome == PidFileText::Number ? text.pid : 0;
}

// What processHoldsFile answers when /proc/PID/fd cannot be opened. With
// hidepid=2 another user's process has no entry at all, so a missing entry
// means no process only when the process is gone too.
FileHolding unreadDescriptors(pid_t pid, int error) {
    if (error == ENOENT || error == ESRCH) {
        if (kill(pid, 0) != 0 && errno == ESRCH)
            return FileHolding::NotOpen;
        return FileHolding::Unknown;
    }
    if (error == EACCES || error == EPERM)
        return FileHolding::Unknown;
    errno = error;
    return FileHolding::Failed;
}

// Whether the descriptor of pid listed as name in the open directory
// /proc/PID/fd carries a flock on file: /proc/PID/fdinfo/N lists the locks
// taken through that very open file, in the lines of /proc/locks. Open,
// NotOpen (also for a descriptor closed meanwhile), Unknown or Failed.
FileHolding descriptorLocks(pid_t pid, const char* name, const struct stat& file) {
    char path[sizeof "/proc//fdinfo/" + 3 * sizeof(int) + NAME_MAX];
    snprintf(path, sizeof path, "/proc/%d/fdinfo/%s", static_cast<int>(pid), name);
    FILE* info = fopen(path, "re");
    if (!info) {
        if (errno == ENOENT)
            return FileHolding::NotOpen;
        return errno == EACCES || errno == EPERM ? FileHolding::Unknown : FileHolding::Failed;
    }
    bool locked = false;
    char line[256];
    while (!locked && fgets(line, sizeof line, info))
        locked = strncmp(line, "lock:", 5) == 0 && isFlockHeldOn(line + 5, file.st_dev, file.st_ino);
    const int error = ferror(info) ? errno : 0;
    fclose(info);
    errno = error;
    if (error)
        return FileHolding::Failed;
    return locked ? FileHolding::Open : FileHolding::NotOpen;
}

// processHoldsFile, and with throughLock processLocksFile.
FileHolding scanDescriptors(pid_t pid, const struct stat& file, bool throughLock) {
    char path[32];
    snprintf(path, sizeof path, "/proc/%d/fd", static_cast<int>(pid));
    DIR* descriptors = opendir(path);
    if (!descriptors)
        return unreadDescriptors(pid, errno);
    FileHolding holding = FileHolding::NotOpen;
    int error = 0;
    const int directory = dirfd(descriptors);
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(descriptors);
        if (!entry) {
            // A process that ends while it is read has its directory emptied.
            if (errno != 0 && errno != ENOENT && errno != ESRCH) {
                holding = FileHolding::Failed;
                error = errno;
            }
            break;
        }
        struct stat open;
        if (entry->d_name[0] == '.')
            continue;
        if (fstatat(directory, entry->d_name, &open, 0) != 0) {
            // A descriptor closed meanwhile is skipped; a link that may not
            // be followed hides them all.
            if (errno == ENOENT)
                continue;
            holding = errno == EACCES || errno == EPERM ? FileHolding::Unknown : FileHolding::Failed;
            error = errno;
            break;
        }
        if (open.st_dev != file.st_dev || open.st_ino != file.st_ino)
            continue;
        const FileHolding found = throughLock ? descriptorLocks(pid, entry->d_name, file) : FileHolding::Open;
        if (found != FileHolding::NotOpen) {
            holding = found;
            error = errno;
            break;
        }
    }
    closedir(descriptors);
    errno = error;
    return holding;
}

} // namespace

LockProbe probeLock(int descriptor) {
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? LockProbe{LockProbe::Held, 0} : failed(errno);
    flock(descriptor, LOCK_UN);
    return LockProbe{LockProbe::Free, 0};
}

LockProbe probeLock(const char* path) {
    LockProbe unopened;
    const int descriptor = openForProbe(path, 0, unopened);
    if (descriptor < 0)
        return unopened;
    const LockProbe probe = probeLock(descriptor);
    close(descriptor);
    return probe;
}

LockProbe probeLockWithoutOpening(const char* path) {
    struct stat file;
    if (stat(path, &file) != 0)
        return errno == ENOENT ? LockProbe{LockProbe::Absent, 0} : failed(errno);
    return probeLockTable(file);
}

LockProbe probeLockWithoutLocking(int descriptor) {
    struct stat file;
    if (fstat(descriptor, &file) != 0)
        return failed(errno);
    return probeLockTable(file);
}

FileHolding processHoldsFile(pid_t pid, const struct stat& file) {
    return scanDescriptors(pid, file, false);
}

FileHolding processLocksFile(pid_t pid, const struct stat& file) {
    return scanDescriptors(pid, file, true);
}

LockProbe probePidFile(int descriptor, pid_t pid, const LockProbe& lock) {
    if (lock.state != LockProbe::Held)
        return lock;
    struct stat file;
    if (fstat(descriptor, &file) != 0)
        return failed(errno);
    switch (processHoldsFile(pid, file)) {
    case FileHolding::NotOpen:
        return LockProbe{LockProbe::Free, 0};
    case FileHolding::Failed:
        return failed(errno);
    case FileHolding::Open:
    case FileHolding::Unknown:
        break;
    }
    return lock;
}

LockProbe probePidFile(int descriptor, pid_t pid) {
    return probePidFile(descriptor, pid, probeLock(descriptor));
}

LockProbe probePidFile(const char* path) {
    struct stat status;
    FILE* file = openPidFile(path, status);
    if (!file)
        return errno == ENOENT ? LockProbe{LockProbe::Absent, 0} : failed(errno);
    const LockProbe probe = probeLock(fileno(file));
    fclose(file);
    return probe;
}

SupervisorProbe probeSupervisor(const char* path) {
    LockProbe unopened;
    const int descriptor = openForProbe(path, O_NOFOLLOW, unopened);
    if (descriptor < 0)
        return SupervisorProbe{unopened, 0, errno == EACCES || errno == EPERM};
    struct stat status;
    if (fstat(descriptor, &status) != 0) {
        const int error = errno;
        close(descriptor);
        return SupervisorProbe{failed(error), 0};
    }
    FILE* file = S_ISREG(status.st_mode) ? fdopen(descriptor, "r") : nullptr;
    if (!file) {
        const LockProbe lock = probeLock(descriptor);
        close(descriptor);
        return SupervisorProbe{lock, 0};
    }
    SupervisorProbe probe{probeLock(descriptor), 0};
    const bool trusted = geteuid() != 0 || !lockFileFault(status);
    if (probe.lock.state == LockProbe::Held && trusted) {
        const pid_t named = recordedSupervisor(file);
        // A supervisor that ended while its pid was read may name a pid that
        // is anybody's by now; so does the file of a start that has taken the
        // lock and not yet written its supervisor's pid.
        if (named != 0 && probeLock(descriptor).state == LockProbe::Held)
            probe = namedIfHolding(probe, named, status);
    }
    fclose(file);
    return probe;
}
