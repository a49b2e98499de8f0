// The monitor's exit statuses, named by what they tell the caller of each
// command. An init script reads them: start and stop follow the monitor's own
// table (0 done, 2 fatal, 3 failed), the status query follows an LSB init
// script's "status" (0 running, 3 not running, 4 unknown). Plain constants.
#pragma once

// start: the daemon is up, was already running, or ended with 0 during the
// startup wait; stop: nothing of the daemon is left to stop.
constexpr int ExitDone = 0;
// status: the daemon runs.
constexpr int ExitRunning = ExitDone;
// A fatal error ended the process through the termination handler; the start
// also passes it on from a supervisor or daemon that ended with it.
constexpr int ExitFatal = 2;
// Every other failure: the command line, the usage text, a start or a stop
// that did not work.
constexpr int ExitFailed = 3;
// status: the daemon does not run (also between two runs of its supervisor).
constexpr int ExitNotRunning = ExitFailed;
// status: what the files say cannot be learnt.
constexpr int ExitUnknown = 4;
