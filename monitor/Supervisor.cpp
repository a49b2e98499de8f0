#include "Supervisor.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "CloseOnExec.h"
#include "MonitorLog.h"
#include "PidFileLock.h"
#include "RestartPolicy.h"
#include "SignalForwarder.h"
#include "io/File.h"
#include "lang/Throwable.h"
#include "lib/IOException.h"
#include "lib/status.h"

namespace {

const int restartPauseSeconds = 5;

[[noreturn]] void execDaemon(const String& path) {
    setsid();
    markDescriptorsCloseOnExec();
    if (monitorDebug)
        monitorLog.Write(SysLog::SevInfo, "executing %s", path.pointer);
    char* const arguments[] = {const_cast<char*>(path.pointer), nullptr};
    execv(path.pointer, arguments);
    throw RuntimeException::withStatus("error executing", errno);
}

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
    while (waitpid(pid, &status, 0) != pid) {
        if (errno != EINTR)
            throw RuntimeException::withStatus("error waiting", errno);
    }
    return status;
}

void logDaemonEnd(const DaemonEnd& end, const String& daemonName, pid_t pid) {
    if (!end.alwaysLogged && !monitorDebug)
        return;
    const char* format = end.exited ? "%s(%lld) exited, status = %d" : "%s(%lld) killed, signal = %d";
    monitorLog.Write(SysLog::SevInfo, format, daemonName.pointer, static_cast<long long>(pid), end.code);
}

// A restart must wait until the old daemon (or anything else) no longer
// holds the pid-file lock; a failure is reported and does not stop it.
void waitForPidFileRelease(const String& pidFile) {
    if (monitorDebug)
        monitorLog.Write(SysLog::SevInfo, "waiting on pid file...");
    try {
        waitForPidFileLock(pidFile);
    } catch (const IOException& e) {
        monitorLog.Write(SysLog::SevError, "error opening %s: %s", pidFile.pointer, e.toString().pointer);
    }
}

} // namespace

String daemonExecutablePath(const char* monitorPath, const String& daemonName) {
    Ptr<File> monitor = new File(CString(monitorPath));
    Ptr<File> directory = monitor->getParentFile();
    if (!directory)
        return daemonName;
    Ptr<File> daemon = new File(directory, daemonName);
    return daemon->getPath();
}

void runSupervisor(const char* monitorPath, const String& daemonName, const String& pidFile) {
    SignalForwarder::install();
    String path = daemonExecutablePath(monitorPath, daemonName);
    for (;;) {
        pid_t pid = SignalForwarder::forkDaemon();
        if (pid < 0)
            throw RuntimeException::withStatus("error forking", errno);
        if (pid == 0)
            execDaemon(path);
        if (monitorDebug)
            monitorLog.Write(SysLog::SevInfo, "%s started on pid %lld", daemonName.pointer,
                             static_cast<long long>(pid));

        DaemonEnd end = classifyDaemonEnd(waitForDaemon(pid));
        logDaemonEnd(end, daemonName, pid);
        reportForwardingFailures();
        if (!end.restart)
            exit(end.supervisorStatus);

        waitForPidFileRelease(pidFile);
        if (monitorDebug)
            monitorLog.Write(SysLog::SevInfo, "restarting %s in %d seconds", daemonName.pointer,
                             restartPauseSeconds);
        sleep(restartPauseSeconds);
        reportForwardingFailures();
    }
}
