// The supervisor: the start command's child, which runs the daemon from the
// monitor's own directory, forwards signals to it, restarts it five seconds
// after every abnormal end and publishes its record of the daemon. It never
// returns; it ends only by exit (the daemon's final status, 3 after SIGKILL,
// 0 on SIGTERM or SIGINT while no daemon runs) or, on a failed system call,
// through the termination handler with status 2. Single-threaded.
#pragma once

#include "lang/String.h"

struct DaemonInfo;

// The daemon's executable: the daemon name, as typed, in the directory of the
// monitor's own path, or, when that path has no directory (the monitor was
// found on the search path), in the directory of the monitor's executable
// (/proc/self/exe), never in the current one. Throws "error executing" when
// that cannot be read.
String daemonExecutablePath(const char* monitorPath, const String& daemonName);

// Keeps the supervisor lock that the start command took (held by the
// descriptor lock) for its whole life; before each restart it makes sure the
// lock is still the file at the lock's path, and ends with status 0 when
// another supervisor owns the daemon by then.
[[noreturn]] void runSupervisor(const char* monitorPath, const String& daemonName, const DaemonInfo& daemon,
                                int lock);
