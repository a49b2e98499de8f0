#include "Supervisor.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "DaemonLaunch.h"
#include "DaemonTable.h"
#include "ExitStatus.h"
#include "LockProbe.h"
#include "MonitorLog.h"
#include "PidFileLock.h"
#include "RestartPolicy.h"
#include "SignalForwarder.h"
#include "SupervisorLock.h"
#include "SupervisorRecord.h"
#include "io/File.h"
#include "lang/SystemCall.h"
#include "lang/Throwable.h"
#include "lib/IOException.h"
#include "lib/status.h"
#include "util/MonotonicDeadline.h"

namespace {

const int restartPauseSeconds = 5;

void reportForwardingFailures() {
    SignalForwarder::Failure failure;
    while (SignalForwarder::takeFailure(failure))
        monitorLog.Write(SysLog::SevError, "error sending signal %d (pid %lld), status = %s", failure.signal,
                         static_cast<long long>(failure.pid), Status(failure.error).toString().pointer);
}

// Waits until the daemon has ended and returns its wait status. The daemon
// is forgotten by the forwarder while it is still a zombie, and only then
// reaped, so no signal can reach a process that took over its pid.
int waitForDaemon(pid_t pid) {
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR)
            throw RuntimeException::withStatus("error waiting", errno);
        reportForwardingFailures();
    }
    SignalForwarder::forgetDaemon();
    int status;
    if (retryInterrupted([&] { return waitpid(pid, &status, 0); }) != pid)
        throw RuntimeException::withStatus("error waiting", errno);
    return status;
}

void logDaemonEnd(const DaemonEnd& end, const String& daemonName, pid_t pid) {
    if (!end.alwaysLogged && !monitorDebug)
        return;
    const char* format = end.exited ? "%s(%lld) exited, status = %d" : "%s(%lld) killed, signal = %d";
    monitorLog.Write(SysLog::SevInfo, format, daemonName.pointer, static_cast<long long>(pid), end.code);
}

// A restart must wait until the old daemon (or anything else) no longer
// holds the pid-file lock; a failure is reported and does not stop it. A
// signal for the daemon (SIGHUP for a log rotation) interrupts the wait: the
// wait goes on once the forwarding has been accounted for, unless it was a
// request to stop.
void waitForPidFileRelease(const String& pidFile) {
    if (monitorDebug)
        monitorLog.Write(SysLog::SevInfo, "waiting on pid file...");
    for (;;) {
        try {
            waitForPidFileLock(pidFile);
            return;
        } catch (const IOException& e) {
            if (e.getStatus() != EINTR) {
                monitorLog.Write(SysLog::SevError, "error opening %s: %s", pidFile.pointer,
                                 e.toString().pointer);
                return;
            }
        }
        reportForwardingFailures();
        if (SignalForwarder::isStopRequested())
            return;
    }
}

// Sleeps until the CLOCK_MONOTONIC time endMs, so that the time spent on
// logging and on the pid file does not lengthen the pause. A signal cuts the
// pause short, as it does sleep's.
void pauseUntil(long long endMs) {
    const MonotonicDeadline end(endMs - MonotonicDeadline::now());
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end.asTimespec(), nullptr);
}

// With no daemon to forward it to, SIGTERM or SIGINT ends the supervisor;
// its lock goes with it.
void endWhenStopRequested(const String& daemonName) {
    if (!SignalForwarder::isStopRequested())
        return;
    monitorLog.Write(SysLog::SevInfo, "%s stopped while waiting to restart", daemonName.pointer);
    exit(ExitDone);
}

// Publishes record, in a file created afresh when the one at path is no
// longer the supervisor's (removed or replaced while it lives). A failure is
// logged and leaves the status without details; one to create the file again
// is logged once, and nothing is published from then on (descriptor -1).
void publish(int& descriptor, const SupervisorRecord& record, const char* path) {
    if (descriptor < 0)
        return;
    int error = 0;
    if (!isRecordAtPath(descriptor, path)) {
        close(descriptor);
        descriptor = createSupervisorRecord(path);
        if (descriptor < 0)
            error = errno;
    }
    if (descriptor >= 0)
        error = publishSupervisorRecord(descriptor, record);
    if (error)
        monitorLog.Write(SysLog::SevWarning, "error recording the supervisor's state in %s, status = %s",
                         path, Status(error).toString().pointer);
}

// The directory of the monitor's executable as the kernel knows it.
Ptr<File> ownExecutableDirectory() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length < 0 || length == static_cast<ssize_t>(sizeof path))
        throw RuntimeException::withStatus("error executing", length < 0 ? errno : ENAMETOOLONG);
    Ptr<File> executable = new File(CString(path, static_cast<int>(length)));
    return executable->getParentFile();
}

} // namespace

String daemonExecutablePath(const char* monitorPath, const String& daemonName) {
    Ptr<File> monitor = new File(CString(monitorPath));
    Ptr<File> directory = monitor->getParentFile();
    if (!directory)
        directory = ownExecutableDirectory();
    Ptr<File> daemon = new File(directory, daemonName);
    return daemon->getPath();
}

void runSupervisor(const char* monitorPath, const String& daemonName, const DaemonInfo& daemon, int lock) {
    const String pidFile(daemon.pidFile);
    SignalForwarder::install();
    String path = daemonExecutablePath(monitorPath, daemonName);
    // -1 when the supervisor may not create it (one run by another user than
    // root, on a lock file handed over to that user): it then publishes
    // nothing, and the status says what the locks say, without details.
    int recordFile = createSupervisorRecord(daemon.supervisorRecord);
    SupervisorRecord record{getpid(), 0, 0, 0, 0, false, false, 0};
    for (;;) {
        pid_t pid = SignalForwarder::forkDaemon();
        if (pid == SignalForwarder::stopRequested)
            endWhenStopRequested(daemonName);
        if (pid < 0)
            throw RuntimeException::withStatus("error forking", errno);
        if (pid == 0)
            launchDaemon(path);
        record.daemon = pid;
        record.startedMs = supervisorRecordClock();
        publish(recordFile, record, daemon.supervisorRecord);
        if (monitorDebug)
            monitorLog.Write(SysLog::SevInfo, "%s started on pid %lld", daemonName.pointer,
                             static_cast<long long>(pid));

        DaemonEnd end = classifyDaemonEnd(waitForDaemon(pid));
        const long long endedAtMs = MonotonicDeadline::now();
        record = SupervisorRecord{record.supervisor, 0,    record.startedMs, supervisorRecordClock(),
                                  record.restarts,   true, end.exited,       end.code};
        publish(recordFile, record, daemon.supervisorRecord);
        logDaemonEnd(end, daemonName, pid);
        reportForwardingFailures();
        if (!end.restart)
            exit(end.supervisorStatus);

        // The pause runs from the moment the pid file was free: the daemon's
        // end when its lock went with it, else the release waited for.
        const bool heldByAnother = probeLock(daemon.pidFile).state == LockProbe::Held;
        waitForPidFileRelease(pidFile);
        endWhenStopRequested(daemonName);
        const long long freeAtMs = heldByAnother ? MonotonicDeadline::now() : endedAtMs;
        if (monitorDebug)
            monitorLog.Write(SysLog::SevInfo, "restarting %s in %d seconds", daemonName.pointer,
                             restartPauseSeconds);
        pauseUntil(freeAtMs + restartPauseSeconds * 1000LL);
        reportForwardingFailures();
        endWhenStopRequested(daemonName);
        lock = reclaimSupervisorLock(lock, daemon.supervisorLock);
        if (lock < 0)
            exit(ExitDone);
        ++record.restarts;
    }
}
