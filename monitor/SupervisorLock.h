// The monitor's own lock on a daemon, held by that daemon's one supervisor
// for its whole life: whoever holds it owns the daemon. The file is the
// monitor's (mode 0600, so no other user can take root's lock); the descriptor
// is close-on-exec, so the daemon never inherits the lock. The file's text is
// the supervisor's pid, for init systems that track the service by a pid file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

// Opens (creating it if need be) the lock file at path and takes an exclusive
// flock without waiting. Returns the descriptor, which holds the lock until
// every copy of it is closed, or -1 when another process holds the lock.
// Throws IOException for every other failure.
int trySupervisorLock(const char* path);

// Replaces the text of the lock file behind lock with supervisor's pid in
// decimal and a newline. Returns 0, or the errno of the failed write (a full
// file system); the lock itself stays valid either way.
int recordSupervisor(int lock, pid_t supervisor);

// Why a lock file with status may not be a supervisor's lock for root, or
// null when it may: the file must be the monitor's alone, a regular file with
// one link, owned by root, with no permission bits for group or others.
// Otherwise another user could hold a shared lock that makes every start find
// a supervisor, or the pid record would overwrite a linked file. Callers
// apply it when they run as root.
const char* lockFileFault(const struct stat& status);
