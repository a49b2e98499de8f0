// The details the status command adds to its line from the supervisor's
// record: how long the daemon has been up or down, the restarts, and how the
// last daemon ended. The record is believed only while a supervisor holds its
// lock and only when it was written by that supervisor about the daemon the
// pid file shows. Plain function; single-threaded.
#pragma once

#include <sys/types.h>

struct DaemonInfo;

struct StatusDetails {
    char text[128]; // ", up 42 s, restarts 3, last end: exit status 1", or empty
};

// The details for daemon running as daemonPid, or, with daemonPid 0, for a
// supervised daemon between two runs; empty when the record says nothing
// that may be believed about that daemon.
StatusDetails statusDetails(const DaemonInfo& daemon, pid_t daemonPid);
