// The supervisor's wait for the daemon's pid-file lock (the probes are in
// LockProbe.h). The monitor never creates, writes, unlocks or removes the pid
// file; it only waits for its lock and probes it.
#pragma once

#include "lang/String.h"

// Blocks until no process holds a lock on the pid file, then lets go at once.
// Throws IOException when the file cannot be opened or locked, with status
// EINTR when a signal handler ran meanwhile.
void waitForPidFileLock(const String& pidFile);
