// The two uses the monitor makes of the daemon's pid-file lock. The monitor
// never creates, writes, unlocks or removes the pid file; it only probes it.
#pragma once

#include "lang/String.h"

// True when another process holds the lock (the daemon runs). A missing file
// and every other failure count as "not running".
bool isPidFileLocked(const String& pidFile);

// Blocks until no process holds a lock on the pid file, then lets go at once.
// Throws IOException when the file cannot be opened or locked.
void waitForPidFileLock(const String& pidFile);
