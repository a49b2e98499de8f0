// The first process's wait after forking the supervisor: it returns once the
// daemon is up (a daemon with a command socket: the socket answers; any
// other daemon: the supervisor is alive half a second after the fork) and otherwise ends the
// process itself: with the supervisor's status when the supervisor ended, or
// with status 3 on a time-out or a connection error. Only reads the socket.
#pragma once

#include <sys/types.h>

#include "lang/String.h"

struct DaemonInfo;

// Its budget of about a minute is kept on CLOCK_MONOTONIC, so a step of the
// wall clock neither ends the wait early nor stretches it.
void runStartupWait(pid_t supervisor, const String& daemonName, const DaemonInfo& daemon);
