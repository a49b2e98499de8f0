// The supervisor's signal forwarder: SIGINT, SIGHUP, SIGTERM and SIGUSR1 that
// reach the supervisor are sent on to the daemon of the moment.
//
// The handler does only async-signal-safe work: it reads the stored daemon pid,
// calls kill and records a failure in sig_atomic_t variables; the supervisor's
// loop reports the failure later. No pid is stored while no live, unreaped
// daemon exists, so a signal then never reaches another process: SIGTERM and
// SIGINT are kept as a request to stop, SIGHUP and SIGUSR1 are dropped.
// Single-threaded use only (the supervisor is single-threaded).
#pragma once

#include <sys/types.h>

class SignalForwarder {
public:
    // Installs the handler for the four signals and unblocks them, without
    // SA_RESTART so that a wait of the supervisor returns and the loop can
    // report failures.
    static void install();

    // Forks with the four signals blocked; in the parent the child's pid is
    // stored before they are unblocked, so no signal falls between the fork
    // and the store. The child returns with them still blocked and the
    // handler still installed, for launchDaemon to reset. Returns what fork
    // returned, or stopRequested without forking once a stop was requested.
    static pid_t forkDaemon();
    static constexpr pid_t stopRequested = -2;

    // True once SIGTERM or SIGINT came while no daemon existed.
    static bool isStopRequested();

    // Stops forwarding to the daemon; call while it is still an unreaped
    // zombie, so its pid cannot have been reused yet.
    static void forgetDaemon();

    // The recorded failure of a kill, if one happened since the last call.
    struct Failure {
        int signal;
        int error;
        pid_t pid;
    };
    static bool takeFailure(Failure& failure);

private:
    static void forward(int signal);
};
