#include "StartupWait.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "DaemonTable.h"
#include "ExitStatus.h"
#include "MonitorLog.h"
#include "io/PipeSocket.h"
#include "lang/Thread.h"
#include "lib/IOException.h"
#include "lib/status.h"
#include "util/MonotonicDeadline.h"

namespace {

const int pollIntervalMs = 500;
const int maximumAttempts = 120;

// The whole wait is bounded by the time the counted attempts may take, so a
// daemon that accepts and never answers cannot hold the start for ever.
const int budgetMs = maximumAttempts * pollIntervalMs;

// Ends the first process when the supervisor has ended: with its exit
// status, or 3 when a signal killed it.
void passOnSupervisorEnd(pid_t supervisor) {
    int status;
    if (waitpid(supervisor, &status, WNOHANG) != supervisor)
        return;
    exit(WIFSIGNALED(status) ? ExitFailed : WEXITSTATUS(status));
}

[[noreturn]] void timeOut(const String& daemonName) {
    monitorLog.Write(SysLog::SevError, "timed out waiting for %s startup", daemonName.pointer);
    fputs("Timed out waiting for startup\n", stderr);
    exit(ExitFailed);
}

// Connects to the command socket and waits for a first byte or the end of
// the connection; what the daemon sends is not looked at.
void probeCommandSocket(const char* path, const MonotonicDeadline& deadline) {
    char buffer[9] = "QVcmd004";
    PipeSocket socket;
    int left = deadline.millisecondsLeft();
    if (left == 0)
        throw SocketTimeoutException();
    socket.setWriteTimeout(left);
    socket.setReadTimeout(left);
    socket.connect(path);
    socket.read(buffer, sizeof buffer);
    socket.close();
}

// A connection refused, a socket not there yet and a backlog that is full for
// the moment all mean "not up yet".
bool isNotUpYet(int status) {
    return status == ENOENT || status == ECONNREFUSED || status == EAGAIN;
}

} // namespace

void runStartupWait(pid_t supervisor, const String& daemonName, const DaemonInfo& daemon) {
    MonotonicDeadline deadline(budgetMs);
    for (int attempts = 0;;) {
        Thread::sleep(pollIntervalMs);
        passOnSupervisorEnd(supervisor);
        if (!daemon.commandSocket)
            return;
        try {
            probeCommandSocket(daemon.commandSocket, deadline);
            return;
        } catch (const SocketTimeoutException&) {
            timeOut(daemonName);
        } catch (const IOException& e) {
            int status = e.getStatus().getCode();
            if (!isNotUpYet(status)) {
                monitorLog.Write(SysLog::SevError, "error connecting pipe socket, status = %s",
                                 e.getStatus().toString().pointer);
                exit(ExitFailed);
            }
            if (++attempts == maximumAttempts)
                timeOut(daemonName);
        }
    }
}
