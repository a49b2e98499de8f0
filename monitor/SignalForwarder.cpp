#include "SignalForwarder.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

const int forwardedSignals[] = {SIGINT, SIGHUP, SIGTERM, SIGUSR1};

// The pid of the live daemon, or 0 when there is none to forward to.
volatile sig_atomic_t daemonPid = 0;

// Set by SIGTERM or SIGINT while no daemon exists; never cleared.
volatile sig_atomic_t stopSignalled = 0;

// The last failed kill; failurePending is set last and cleared first.
volatile sig_atomic_t failurePending = 0;
volatile sig_atomic_t failedSignal = 0;
volatile sig_atomic_t failedError = 0;
volatile sig_atomic_t failedPid = 0;

sigset_t forwardedSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : forwardedSignals)
        sigaddset(&set, signal);
    return set;
}

// Runs body with the forwarded signals blocked, so the handler sees either
// the state before or the state after it.
template <typename Body> auto withSignalsBlocked(Body body) {
    sigset_t set = forwardedSet();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &set, &previous);
    auto result = body();
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

} // namespace

void SignalForwarder::forward(int signal) {
    int savedErrno = errno;
    pid_t pid = daemonPid;
    if (pid <= 0) {
        if (signal == SIGTERM || signal == SIGINT)
            stopSignalled = 1;
    } else if (kill(pid, signal) != 0) {
        failedSignal = signal;
        failedError = errno;
        failedPid = pid;
        failurePending = 1;
    }
    errno = savedErrno;
}

void SignalForwarder::install() {
    // A caller that had any of them blocked would otherwise keep them from
    // the supervisor, and so from the daemon.
    sigset_t set = forwardedSet();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    struct sigaction action {};
    action.sa_handler = forward;
    action.sa_mask = forwardedSet();
    action.sa_flags = 0;
    for (int signal : forwardedSignals)
        sigaction(signal, &action, nullptr);
}

pid_t SignalForwarder::forkDaemon() {
    sigset_t set = forwardedSet();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &set, &previous);
    // Checked with the signals blocked: a stop that comes after the check
    // finds the daemon's pid stored and goes to the daemon.
    if (stopSignalled) {
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        return stopRequested;
    }
    pid_t pid = fork();
    if (pid == 0)
        return pid;
    if (pid > 0)
        daemonPid = pid;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return pid;
}

void SignalForwarder::forgetDaemon() {
    withSignalsBlocked([] {
        daemonPid = 0;
        return true;
    });
}

bool SignalForwarder::isStopRequested() {
    return stopSignalled != 0;
}

bool SignalForwarder::takeFailure(Failure& failure) {
    return withSignalsBlocked([&failure] {
        if (!failurePending)
            return false;
        failurePending = 0;
        failure = Failure{failedSignal, failedError, failedPid};
        return true;
    });
}
