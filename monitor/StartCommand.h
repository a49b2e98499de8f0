// The start command: detaches into a new session, opens the system log,
// returns at once when the daemon already runs (anybody holds a lock on its
// pid file) or another supervisor owns it (the monitor's own lock for it is
// held), and otherwise forks the supervisor, which keeps that lock, records
// its pid in the lock file (or, when it cannot, ends the supervisor before it
// has started anything, status 3) and waits for the daemon to come up.
// Returns only in the first process, when the start has succeeded.
#pragma once

#include "lang/String.h"

struct DaemonInfo;

void runStartCommand(const char* monitorPath, const String& daemonName, const DaemonInfo& daemon);
