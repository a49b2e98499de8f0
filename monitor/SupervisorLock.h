// The monitor's own lock on a daemon, held by that daemon's one supervisor
// for its whole life: whoever holds it owns the daemon. The lock is the file
// at the path: a file removed or replaced there no longer counts. The file is
// the monitor's (mode 0600, so no other user can take root's lock); the
// descriptor is close-on-exec, so the daemon never inherits the lock. The
// file's text is the supervisor's pid, for init systems that track the
// service by a pid file. Single-threaded.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

struct SupervisorLockAttempt {
    int lock;          // the descriptor that holds the lock; -1: not taken
    const char* fault; // set when the file is refused: why (lockFileFault)
};

// Opens (creating it if need be) the lock file at path and takes an exclusive
// flock without waiting. Run by root, a file that lockFileFault finds fault
// with is refused before it is locked or written. Once locked, the path must
// still name the locked file, or the attempt is made again on the file that
// is there now. lock -1 without a fault: another process holds the lock.
// Throws IOException for every other failure.
SupervisorLockAttempt trySupervisorLock(const char* path);

// Replaces the text of the lock file at path behind lock with supervisor's
// pid in decimal and a newline. Returns 0, or the errno of a failed write (a
// full file system), which is logged as a warning; the lock itself stays
// valid either way.
int recordSupervisor(int lock, pid_t supervisor, const char* path);

// Run by the supervisor before each restart. Returns the descriptor that
// holds its lock now: lock, while the path still names that file; else one
// that holds the lock on the file now at the path (lock is closed, and the new
// file records this process's pid); or -1 when another supervisor holds the
// lock at the path, and this one must end without starting anything. A
// failure to take the new file's lock is logged, and lock is kept.
int reclaimSupervisorLock(int lock, const char* path);

// Why a lock file with status may not be a supervisor's lock for root, or
// null when it may: the file must be the monitor's alone, a regular file with
// one link, owned by root, with no permission bits for group or others.
// Otherwise another user could hold a shared lock that makes every start find
// a supervisor, or the pid record would overwrite a linked file. Callers
// apply it when they run as root.
const char* lockFileFault(const struct stat& status);
