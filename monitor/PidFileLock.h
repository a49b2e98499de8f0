// The uses the monitor makes of the daemon's pid-file lock. The monitor never
// creates, writes, unlocks or removes the pid file; it only probes it.
#pragma once

#include "lang/String.h"

// True when another process holds the lock (the daemon runs). A missing file
// and every other failure count as "not running". Never blocks, not even on a
// FIFO at the path.
bool isPidFileLocked(const String& pidFile);

// True when another process holds a lock on the file open at descriptor that
// conflicts with an exclusive one; a lock this call takes is dropped again.
bool isLockedByAnother(int descriptor);

// Blocks until no process holds a lock on the pid file, then lets go at once.
// Throws IOException when the file cannot be opened or locked, with status
// EINTR when a signal handler ran meanwhile.
void waitForPidFileLock(const String& pidFile);
