// The reload command: tells a running daemon to reload by sending SIGHUP to
// its supervisor, which passes it on to the daemon. The supervisor is found
// and trusted only through the monitor's lock file for the daemon, as the stop
// finds it; the daemon's own pid file is never signalled from here. Never
// returns: exits 0 once the signal is sent, 3 otherwise, with a line on
// standard error. Single-threaded; holds no state.
#pragma once

struct DaemonInfo;

[[noreturn]] void runReloadCommand(const DaemonInfo& daemon);
