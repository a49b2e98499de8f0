// The first process's wait after forking the supervisor: it returns once the
// daemon is up (ruvud: its command socket answers; any other daemon: the
// supervisor is alive half a second after the fork) and otherwise ends the
// process itself: with the supervisor's status when the supervisor ended, or
// with status 3 on a time-out or a connection error. Only reads the socket.
#pragma once

#include <sys/types.h>

#include "lang/String.h"

void runStartupWait(pid_t supervisor, const String& daemonName);
