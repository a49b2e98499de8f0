// The status command: tells from the daemon's pid-file lock and the
// supervisor's own lock whether the daemon runs, with what the supervisor's
// record adds, on one line of standard output, and exits with the status of
// an LSB init script's "status": 0 running, 3 not running (also between two
// runs of a supervised daemon), 4 unknown (also a pid-file path that is no
// regular file). Never returns. Single-threaded; it only probes and reads.
#pragma once

struct DaemonInfo;

// daemon null (no daemon word, or another word besides it): one line on
// standard error, status 4.
[[noreturn]] void runStatusCommand(const DaemonInfo* daemon);
