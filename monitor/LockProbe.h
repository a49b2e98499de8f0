// The one probe of the locks the monitor relies on: the flock a daemon keeps
// on its pid file and the one a supervisor keeps on its own lock file. Every
// probe only looks: it never blocks (not on a FIFO at the path either), keeps
// no lock it takes, writes nothing and leaves no descriptor open. A lock is
// "held" when some process holds a flock that conflicts with an exclusive one.
// Plain functions; single-threaded callers.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

struct LockProbe {
    enum State {
        Absent, // no file at the path (ENOENT)
        Free,   // nobody holds a lock on the file; for a pid file also: stale
        Held,   // a lock is held; for a pid file also: live
        Error,  // error holds the errno of the step that failed
    };
    State state;
    int error; // 0 unless Error
};

// The lock on the file open at descriptor: flock(LOCK_EX | LOCK_NB), and a
// lock it gets is dropped at once. Free, Held or Error.
LockProbe probeLock(int descriptor);

// The lock on the file at path. The file is opened read-only and probed as
// above; where the open is refused (EACCES, EPERM: the caller may not read a
// 0600 file) the answer comes from probeLockWithoutOpening. Error then carries
// the open's errno when that cannot answer either.
LockProbe probeLock(const char* path);

// The lock on the file at path, learnt without opening it: its device and
// inode through stat, the holders through the kernel's table (/proc/locks),
// where every user sees every flock taken by a process of its own pid
// namespace (a supervisor's lock stays listed while it lives: it stays in the
// session of the start that took it). Absent, Free, Held or Error (the errno
// of stat or of reading the table).
LockProbe probeLockWithoutOpening(const char* path);

// The lock on the file open at descriptor, learnt without locking it: its
// device and inode through fstat, the holders through /proc/locks as above. A
// daemon that takes its lock at that moment never finds it taken by the
// probe. Free, Held or Error (the errno of fstat or of reading the table).
// The table read in a pid namespace other than the first lists no flock
// whose taker has ended (one taken before a fork and held by the child), so
// there such a lock reads as Free: processLocksFile sees it where the holder
// is known.
LockProbe probeLockWithoutLocking(int descriptor);

// Whether process pid has the file described by file among its own open
// descriptors (an entry of /proc/PID/fd with the same device and inode).
// NotOpen only when its descriptors were read and the file is not among
// them, or when no process pid exists. Unknown when reading them is refused
// for want of a right: another user's process, a /proc mounted hidepid=2, or
// root without CAP_SYS_PTRACE looking at a process with more capabilities.
// Failed when anything else went wrong (no descriptor left: EMFILE, ENFILE;
// ENOMEM), with errno set: the caller can conclude nothing and must not act.
enum class FileHolding {
    Open,
    NotOpen,
    Unknown,
    Failed,
};
FileHolding processHoldsFile(pid_t pid, const struct stat& file);

// Whether process pid holds a flock on file through one of its own
// descriptors, as /proc/PID/fdinfo/N lists it. This sees a lock that the
// kernel's table leaves out: read in a pid namespace other than the first,
// /proc/locks lists no flock whose taker has ended, such as a daemon's taken
// before it forked. Open: it does; NotOpen: its descriptors were read and
// none of them holds a lock on file (also when no process pid exists);
// Unknown and Failed as above.
FileHolding processLocksFile(pid_t pid, const struct stat& file);

// A daemon's pid file, open at descriptor, that names the process pid. It is
// live (Held) only when a lock is held on it and pid has that very file open:
// neither the lock's mode nor who took it tells who the daemon is, since any
// user who can read the file can take a shared lock, and a daemon may lock it
// before it forks. Where pid's descriptors cannot be read, the lock alone
// decides. Free: the file is stale and its number may be anybody's by now.
// The lock is probed with probeLock. Error when pid's descriptors could not
// be checked (FileHolding::Failed).
LockProbe probePidFile(int descriptor, pid_t pid);

// As above, for a lock whose state the caller has learnt already (through
// probeLockWithoutLocking, by a caller that must never take it).
LockProbe probePidFile(int descriptor, pid_t pid, const LockProbe& lock);

// The pid file at path, for a start that must not run a second daemon: Held
// whenever anybody holds a lock on it, whatever the file names, since a
// daemon may lock its file before it forks (or before it writes its id). The
// rule of who may be signalled or reported is not the start's. A path that
// is no regular file is Error with ENXIO, never opened for long.
LockProbe probePidFile(const char* path);

// The supervisor's lock file at path. supervisor is the pid its first line
// names, and is set only when that pid may be trusted: the lock is held (before
// and after the pid is read), that process has the file open (or its
// descriptors may not be read: FileHolding::Unknown) and, when the caller is
// root, the file is a regular file owned by root that nobody else may write.
// A lock held while the file names a process that does not have it open (a
// start that has taken the lock and not yet written its supervisor's pid, or
// an emptied file) names nobody; so does an unlocked lock file. A caller who
// cannot read the file learns only the lock's state (through
// probeLockWithoutOpening) and no pid: unreadable tells it apart from an
// untrusted pid. A check of the named process that failed makes lock an Error.
// The supervisor may end at any moment after the probe: signal the pid through
// a pidfd opened first and probe again before the signal.
struct SupervisorProbe {
    LockProbe lock;
    pid_t supervisor;        // 0: none that may be trusted
    bool unreadable = false; // the file could not be read: no pid was learnt
};
SupervisorProbe probeSupervisor(const char* path);
