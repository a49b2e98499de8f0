// The stop command: reads the daemon's process id from its pid file and sends
// it SIGTERM every half second until it is gone or the time-out runs out, then
// ends every supervisor of the daemon the same way, so that nothing restarts
// it. Never returns: exits 0 when neither the daemon nor any supervisor of it
// is left (or none was running), 3 otherwise; the time-out covers both. Errors
// go to standard error. Single-threaded; holds no state.
#pragma once

struct DaemonInfo;

// daemon null (no daemon word): nothing to stop, status 0.
[[noreturn]] void runStopCommand(const DaemonInfo* daemon, unsigned timeoutSeconds);
