// The stop command: reads the daemon's process id from its pid file and sends
// it SIGTERM every half second until it is gone or the time-out runs out.
// Never returns: exits 0 when the daemon is gone or was never running, 3
// otherwise. Errors go to standard error. Single-threaded; holds no state.
#pragma once

class CString;

[[noreturn]] void runStopCommand(const CString& pidFile, unsigned timeoutSeconds);
