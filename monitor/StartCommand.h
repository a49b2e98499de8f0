// The start command: detaches into a new session, opens the system log,
// returns at once when the daemon already runs (its pid-file lock is held),
// and otherwise forks the supervisor and waits for the daemon to come up.
// Returns only in the first process, when the start has succeeded.
#pragma once

#include "lang/String.h"

void runStartCommand(const char* monitorPath, const String& daemonName, const String& pidFile);
