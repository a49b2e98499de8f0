// The supervisor: the start command's child, which runs the daemon from the
// monitor's own directory, forwards signals to it and restarts it five
// seconds after every abnormal end. It never returns; it ends only by exit
// (the daemon's final status, 3 after SIGKILL) or, on a failed system call,
// through the termination handler with status 2. Single-threaded.
#pragma once

#include "lang/String.h"

// The daemon's executable: the daemon name, as typed, in the directory of the
// monitor's own path, or the name alone when that path has no directory.
String daemonExecutablePath(const char* monitorPath, const String& daemonName);

[[noreturn]] void runSupervisor(const char* monitorPath, const String& daemonName, const String& pidFile);
