#include "StartCommand.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "DaemonTable.h"
#include "ExitStatus.h"
#include "LockProbe.h"
#include "MonitorLog.h"
#include "StartupWait.h"
#include "Supervisor.h"
#include "SupervisorLock.h"
#include "lang/SystemCall.h"
#include "lang/Thread.h"
#include "lang/Throwable.h"
#include "lib/IOException.h"
#include "lib/status.h"
#include "util/MonotonicDeadline.h"

namespace {

// A supervisor whose daemon has just ended (a restart by an init script:
// --stop, then --start at once) still holds its lock for a moment; one in
// its restart pause holds it for seconds.
const int ownerEndWaitMs = 1000;
const int ownerPollMs = 20;

// True when any process holds a lock on the daemon's pid file: the daemon
// runs. A missing file and every failure count as "not running".
bool isDaemonRunning(const DaemonInfo& daemon) {
    return probePidFile(daemon.pidFile).state == LockProbe::Held;
}

// Takes the supervisor lock of daemon. Returns its descriptor, or -1 when
// there is nothing to start: the daemon runs, or another supervisor keeps
// the lock beyond the wait. The pid file is probed first, so a running daemon
// is found without touching the lock file, and again once the lock is held,
// so a daemon left running by a supervisor that was killed is found too.
int takeOwnership(const DaemonInfo& daemon) {
    MonotonicDeadline deadline(ownerEndWaitMs);
    int lock = -1;
    while (!isDaemonRunning(daemon)) {
        if (lock >= 0)
            return lock;
        const SupervisorLockAttempt attempt = trySupervisorLock(daemon.supervisorLock);
        if (attempt.fault) {
            monitorLog.Write(SysLog::SevError, "error trusting %s: %s", daemon.supervisorLock, attempt.fault);
            exit(ExitFailed);
        }
        lock = attempt.lock;
        if (lock < 0) {
            if (deadline.expired())
                return -1;
            Thread::sleep(ownerPollMs);
        }
    }
    if (lock >= 0)
        close(lock);
    return -1;
}

// The supervisor's execv of a missing daemon only reaches the system log and
// the start's status 2; an administrator who installed the monitor without
// the mail server learns here, on standard error, what is missing. The start
// goes on as before, so its status and log lines stay what they are.
void reportMissingDaemon(const char* monitorPath, const String& daemonName) {
    try {
        const String path = daemonExecutablePath(monitorPath, daemonName);
        if (access(path.pointer, F_OK) != 0 && errno == ENOENT)
            fprintf(stderr,
                    "%s is missing: rozadezod runs the Zolterra mail server's daemons, installed beside it\n",
                    path.pointer);
    } catch (const RuntimeException&) {
        // The supervisor meets the same failure and reports it.
    }
}

// The kernel reaps at once the children of a process that ignores SIGCHLD,
// and an ignored signal stays ignored across execv: the startup wait would
// never see the supervisor's end, nor the supervisor its daemon's. The
// supervisor relies on no other disposition it inherits (it installs its own
// handlers for the signals it forwards), and the daemon gets the default of
// every signal in any case.
void restoreChildSignal() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGCHLD, &standard, nullptr);
}

// The supervisor starts nothing until the first process has recorded its pid
// in the lock file: a supervisor that the stop cannot find must never run.
// One byte on the socket pair says go on; its end without one (the pid could
// not be recorded, or the first process is gone) ends the supervisor with
// status 3, before anything has started.
void awaitRecordedPid(int go) {
    char byte;
    const ssize_t received = retryInterrupted([&] { return read(go, &byte, 1); });
    close(go);
    if (received != 1)
        exit(ExitFailed);
}

// Records the supervisor's pid in the lock file and lets the supervisor go
// on; when the pid cannot be recorded, says so on standard error (the log
// has its line already), waits until the supervisor has ended and exits with
// status 3.
void recordOrEndSupervisor(int lock, pid_t supervisor, int go, const DaemonInfo& daemon) {
    const int error = recordSupervisor(lock, supervisor, daemon.supervisorLock);
    // The supervisor's copy of the descriptor keeps the lock.
    close(lock);
    if (error) {
        fprintf(stderr, "error recording the supervisor's pid in %s, status = %s\n", daemon.supervisorLock,
                Status(error).toString().pointer);
        close(go);
        int status;
        retryInterrupted([&] { return waitpid(supervisor, &status, 0); });
        exit(ExitFailed);
    }
    // A supervisor that has gone meanwhile is the startup wait's to report.
    (void)send(go, "g", 1, MSG_NOSIGNAL);
    close(go);
}

} // namespace

void runStartCommand(const char* monitorPath, const String& daemonName, const DaemonInfo& daemon) {
    // Fails only when this process already leads a process group.
    setsid();
    Status opened = monitorLog.Open("rozadezod");
    if (opened != StatusOk) {
        fprintf(stderr, "Error opening syslog, status = %s", opened.toString().pointer);
        exit(ExitFailed);
    }
    int lock;
    try {
        lock = takeOwnership(daemon);
    } catch (const IOException& e) {
        monitorLog.Write(SysLog::SevError, "error opening %s: %s", daemon.supervisorLock,
                         e.toString().pointer);
        exit(ExitFailed);
    }
    if (lock < 0)
        return;
    reportMissingDaemon(monitorPath, daemonName);
    restoreChildSignal();
    int go[2];
    const pid_t supervisor = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, go) == 0 ? fork() : -1;
    if (supervisor < 0) {
        monitorLog.Write(SysLog::SevError, "error self-forking, status = %s",
                         Status(errno).toString().pointer);
        exit(ExitFailed);
    }
    if (supervisor == 0) {
        close(go[0]);
        awaitRecordedPid(go[1]);
        runSupervisor(monitorPath, daemonName, daemon, lock);
    }
    close(go[1]);
    // Written before the start returns, so that an init system reading the
    // file once the start has ended finds the supervisor.
    recordOrEndSupervisor(lock, supervisor, go[0], daemon);
    runStartupWait(supervisor, daemonName, daemon);
}
