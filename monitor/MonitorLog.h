// The monitor's process-wide system log and its debug flag, shared by the
// command line, the start command, the supervisor and the fatal-error handler.
// The log object exists before main; only the start command opens it. Both
// are inherited by the processes the start command forks.
#pragma once

#include "lang/SysLog.h"

extern SysLog monitorLog;

// Set by --debug, cleared by --nodebug: routine supervisor events are logged
// only while it is set.
extern bool monitorDebug;
