// Finds a daemon's supervisors through the kernel instead of the lock file's
// path: a supervisor is a process that runs the monitor's own program and
// either is the running daemon's parent or holds a flock through one of its
// descriptors on the daemon's lock file, whether that file is still at its
// path or has been removed, replaced or moved over since ("/proc/PID/fd/N"
// then reads "... (deleted)"). Processes that only have the file open (a
// status or a stop probing it) hold no lock through it and are no
// supervisors. Only processes whose program and descriptors may be read are
// found. Plain functions over /proc; single-threaded.
#pragma once

#include <sys/types.h>

enum class ProcessRole {
    Supervisor,
    Other,  // also a process that is gone, or whose descriptors may not be read
    Failed, // it could not be checked (EMFILE, ENFILE, ENOMEM): errno tells why
};

// What pid is for the daemon whose supervisor lock is at lockPath.
ProcessRole supervisorRole(pid_t pid, const char* lockPath);

// The supervisor that is daemon's parent: the parent when it runs the
// monitor's program (a supervisor whose lock file was moved away is still
// found this way while its daemon runs), else 0, also when daemon is gone;
// -1 with errno set when that could not be checked.
pid_t supervisingParentOf(pid_t daemon);

struct SupervisorSearch {
    static constexpr int capacity = 8;
    pid_t found[capacity]; // this process is never among them
    int count;
    bool more; // more than capacity were found: search again once these are gone
    int error; // the errno of a search that failed, with nothing found; else 0
};

// The supervisors of the daemon whose lock is at lockPath, from one pass over
// /proc.
SupervisorSearch findSupervisors(const char* lockPath);
