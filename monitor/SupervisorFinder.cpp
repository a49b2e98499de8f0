#include "SupervisorFinder.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char deletedSuffix[] = " (deleted)";

// What a process must run and hold to be a supervisor, worked out once per
// search.
struct SupervisorMarks {
    struct stat program;         // the monitor's executable
    char programPath[PATH_MAX];  // where it was run from
    char lockFileLink[PATH_MAX]; // what a descriptor's link reads for the lock file
};

// The link text of /proc/PID/exe or /proc/PID/fd/N without a " (deleted)" at
// its end; false when it cannot be read, with errno set.
bool readLinkText(int directory, const char* name, char* text, size_t size) {
    const ssize_t length = readlinkat(directory, name, text, size - 1);
    if (length < 0)
        return false;
    text[length] = '\0';
    const size_t suffix = sizeof deletedSuffix - 1;
    if (static_cast<size_t>(length) > suffix && strcmp(text + length - suffix, deletedSuffix) == 0)
        text[length - suffix] = '\0';
    return true;
}

// The lock file's path as the kernel spells it in a descriptor's link: its
// directory resolved ("/var/run" is a link to "/run"), its own name kept, since
// the file itself may be gone.
bool lockFileLinkOf(const char* lockPath, char* link, size_t size) {
    const char* slash = strrchr(lockPath, '/');
    if (!slash) {
        errno = EINVAL;
        return false;
    }
    char directory[PATH_MAX];
    snprintf(directory, sizeof directory, "%.*s", static_cast<int>(slash - lockPath), lockPath);
    char resolved[PATH_MAX];
    if (!realpath(directory[0] ? directory : "/", resolved)) {
        if (errno != ENOENT)
            return false;
        snprintf(resolved, sizeof resolved, "%s", directory);
    }
    const bool root = strcmp(resolved, "/") == 0;
    const int length = snprintf(link, size, "%s/%s", root ? "" : resolved, slash + 1);
    if (length < 0 || static_cast<size_t>(length) >= size) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

bool readOwnProgram(SupervisorMarks& marks) {
    return stat("/proc/self/exe", &marks.program) == 0 &&
           readLinkText(AT_FDCWD, "/proc/self/exe", marks.programPath, sizeof marks.programPath);
}

bool readMarks(const char* lockPath, SupervisorMarks& marks) {
    return readOwnProgram(marks) && lockFileLinkOf(lockPath, marks.lockFileLink, sizeof marks.lockFileLink);
}

// Reads the start of the file at path (relative to directory) into text, as
// a string; false with errno set when it cannot be opened or read.
bool readSmallFile(int directory, const char* path, char* text, size_t size) {
    const int file = openat(directory, path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const ssize_t length = read(file, text, size - 1);
    const int error = errno;
    close(file);
    errno = error;
    if (length < 0)
        return false;
    text[length] = '\0';
    return true;
}

// Errors that mean the process is gone or may not be looked at.
bool isRefusedOrGone(int error) {
    return error == ENOENT || error == ESRCH || error == EACCES || error == EPERM;
}

// Whether the process with directory /proc/PID runs the monitor: the same
// file, or one at the same path that an upgrade has replaced since it started.
ProcessRole programRole(int process, const SupervisorMarks& marks) {
    struct stat program;
    if (fstatat(process, "exe", &program, 0) == 0 && program.st_dev == marks.program.st_dev &&
        program.st_ino == marks.program.st_ino)
        return ProcessRole::Supervisor;
    char path[PATH_MAX];
    if (!readLinkText(process, "exe", path, sizeof path))
        return isRefusedOrGone(errno) ? ProcessRole::Other : ProcessRole::Failed;
    return strcmp(path, marks.programPath) == 0 ? ProcessRole::Supervisor : ProcessRole::Other;
}

// Whether the open file behind /proc/PID/fdinfo/N holds a flock: the kernel
// lists there the locks taken through that very open file.
ProcessRole lockRole(int process, const char* descriptor) {
    char path[sizeof "fdinfo/" + NAME_MAX];
    snprintf(path, sizeof path, "fdinfo/%s", descriptor);
    char text[4096];
    if (!readSmallFile(process, path, text, sizeof text))
        return isRefusedOrGone(errno) ? ProcessRole::Other : ProcessRole::Failed;
    // Lines such as "lock:\t1: FLOCK  ADVISORY  WRITE 1234 00:1a:5 0 EOF".
    char* rest = nullptr;
    for (char* line = strtok_r(text, "\n", &rest); line; line = strtok_r(nullptr, "\n", &rest))
        if (strncmp(line, "lock:", 5) == 0 && strstr(line, " FLOCK "))
            return ProcessRole::Supervisor;
    return ProcessRole::Other;
}

// Whether the process with directory /proc/PID holds a flock through a
// descriptor of the lock file.
ProcessRole descriptorRole(int process, const SupervisorMarks& marks) {
    const int listing = openat(process, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return isRefusedOrGone(errno) ? ProcessRole::Other : ProcessRole::Failed;
    DIR* descriptors = fdopendir(listing);
    if (!descriptors) {
        const int error = errno;
        close(listing);
        errno = error;
        return ProcessRole::Failed;
    }
    ProcessRole role = ProcessRole::Other;
    int error = 0;
    while (role == ProcessRole::Other) {
        errno = 0;
        const dirent* entry = readdir(descriptors);
        if (!entry) {
            if (errno != 0 && !isRefusedOrGone(errno)) {
                role = ProcessRole::Failed;
                error = errno;
            }
            break;
        }
        char link[PATH_MAX];
        // A descriptor closed meanwhile, or one that may not be followed, is
        // none of the lock file's.
        if (entry->d_name[0] == '.' || !readLinkText(listing, entry->d_name, link, sizeof link) ||
            strcmp(link, marks.lockFileLink) != 0)
            continue;
        role = lockRole(process, entry->d_name);
        if (role == ProcessRole::Failed)
            error = errno;
    }
    closedir(descriptors);
    errno = error;
    return role;
}

// What pid is: Supervisor when it runs the monitor and, unless only its
// program is asked about, holds a flock through a descriptor of the lock file.
ProcessRole roleOf(pid_t pid, const SupervisorMarks& marks, bool programOnly = false) {
    char path[32];
    snprintf(path, sizeof path, "/proc/%d", static_cast<int>(pid));
    const int process = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (process < 0)
        return isRefusedOrGone(errno) ? ProcessRole::Other : ProcessRole::Failed;
    ProcessRole role = programRole(process, marks);
    if (role == ProcessRole::Supervisor && !programOnly)
        role = descriptorRole(process, marks);
    const int error = errno;
    close(process);
    errno = error;
    return role;
}

// The parent of pid from /proc/PID/stat ("pid (name) state ppid ..."; the
// name may hold any character, so the fields are read after its last ')'):
// 0 when pid is gone, -1 with errno set when it cannot be read.
pid_t parentOf(pid_t pid) {
    char path[32];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    char text[1024];
    if (!readSmallFile(AT_FDCWD, path, text, sizeof text))
        return errno == ENOENT || errno == ESRCH ? 0 : -1;
    const char* fields = strrchr(text, ')');
    int parent = 0;
    if (!fields || sscanf(fields + 1, " %*c %d", &parent) != 1)
        return 0;
    return parent;
}

// The pid an entry of /proc names, or 0 for the entries that are no process.
pid_t pidOfEntry(const char* name) {
    char* end = nullptr;
    const long value = strtol(name, &end, 10);
    return *end == '\0' && value > 0 && value <= INT_MAX ? static_cast<pid_t>(value) : 0;
}

SupervisorSearch failedSearch(int error) {
    return SupervisorSearch{{}, 0, false, error};
}

} // namespace

ProcessRole supervisorRole(pid_t pid, const char* lockPath) {
    SupervisorMarks marks;
    if (!readMarks(lockPath, marks))
        return ProcessRole::Failed;
    return roleOf(pid, marks);
}

pid_t supervisingParentOf(pid_t daemon) {
    SupervisorMarks marks;
    if (!readOwnProgram(marks))
        return -1;
    const pid_t parent = parentOf(daemon);
    // Pid 1 adopts what others leave behind; it is never a supervisor.
    if (parent <= 1)
        return parent;
    switch (roleOf(parent, marks, true)) {
    case ProcessRole::Supervisor:
        return parent;
    case ProcessRole::Other:
        return 0;
    case ProcessRole::Failed:
        break;
    }
    return -1;
}

SupervisorSearch findSupervisors(const char* lockPath) {
    SupervisorMarks marks;
    if (!readMarks(lockPath, marks))
        return failedSearch(errno);
    DIR* processes = opendir("/proc");
    if (!processes)
        return failedSearch(errno);
    SupervisorSearch search{{}, 0, false, 0};
    const pid_t self = getpid();
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(processes);
        if (!entry) {
            search.error = errno;
            break;
        }
        const pid_t pid = pidOfEntry(entry->d_name);
        if (pid == 0 || pid == self)
            continue;
        const ProcessRole role = roleOf(pid, marks);
        if (role == ProcessRole::Failed) {
            search.error = errno;
            break;
        }
        if (role != ProcessRole::Supervisor)
            continue;
        if (search.count == SupervisorSearch::capacity) {
            search.more = true;
            break;
        }
        search.found[search.count++] = pid;
    }
    closedir(processes);
    if (search.error != 0)
        return failedSearch(search.error);
    return search;
}
