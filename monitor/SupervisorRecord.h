// What a supervisor publishes about its daemon, for the status command of any
// user: the daemon's pid, when it started and when the last one ended (on
// CLOCK_BOOTTIME, which no clock step moves), the restarts, and how the last
// one ended. The supervisor owns the file beside its lock and rewrites it in
// place, one write per event; readers trust it only while that lock is held.
// Plain functions; the caller owns the descriptor. Single-threaded.
#pragma once

#include <sys/types.h>

struct SupervisorRecord {
    pid_t supervisor;    // the process that wrote it
    pid_t daemon;        // the daemon of the moment; 0 while none runs
    long long startedMs; // the current or last daemon's start
    long long endedMs;   // the last end; meaningful only when ended
    int restarts;        // daemons started again after an end
    bool ended;          // a daemon has ended under this supervisor
    bool endedByExit;    // the last end: true an exit with endCode, false a signal
    int endCode;         // its exit status or signal number
};

// Milliseconds on CLOCK_BOOTTIME, the record's clock.
long long supervisorRecordClock();

// Creates the record at path afresh (whatever was there goes), readable by
// all and writable by its owner alone. Returns the descriptor, or -1 with
// errno set.
int createSupervisorRecord(const char* path);

// True while path names the file open at descriptor itself: false once it has
// been removed, moved away or replaced by anything else (a link to it too).
bool isRecordAtPath(int descriptor, const char* path);

// Rewrites the whole record behind descriptor with one write. Returns 0 or
// the errno of the failed write.
int publishSupervisorRecord(int descriptor, const SupervisorRecord& record);

// Reads the record at path: false when it is missing, torn or unsafe (no
// regular file, or one another user may write).
bool readSupervisorRecord(const char* path, SupervisorRecord& record);
