#include "StartupWait.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "MonitorLog.h"
#include "io/PipeSocket.h"
#include "lang/Thread.h"
#include "lib/IOException.h"
#include "lib/status.h"
#include "util/WaitingTime.h"

namespace {

const char* const commandSocketPath = "/var/run/zolt/command";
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
    exit(WIFSIGNALED(status) ? 3 : WEXITSTATUS(status));
}

[[noreturn]] void timeOut(const String& daemonName) {
    monitorLog.Write(SysLog::SevError, "timed out waiting for %s startup", daemonName.pointer);
    fputs("Timed out waiting for startup\n", stderr);
    exit(3);
}

// Connects to the command socket and waits for a first byte or the end of
// the connection; what the daemon sends is not looked at.
void probeCommandSocket(const WaitingTime& deadline) {
    char buffer[9] = "QVcmd004";
    PipeSocket socket;
    int left = deadline.timeLeft();
    socket.setWriteTimeout(left);
    socket.setReadTimeout(left);
    socket.connect(commandSocketPath);
    socket.read(buffer, sizeof buffer);
    socket.close();
}

} // namespace

void runStartupWait(pid_t supervisor, const String& daemonName) {
    WaitingTime deadline(budgetMs);
    for (int attempts = 0;;) {
        Thread::sleep(pollIntervalMs);
        passOnSupervisorEnd(supervisor);
        if (!daemonName.equalsIgnoreCase("ruvud"))
            return;
        try {
            probeCommandSocket(deadline);
            return;
        } catch (const SocketTimeoutException&) {
            timeOut(daemonName);
        } catch (const IOException& e) {
            int status = e.getStatus().getCode();
            if (status != ENOENT && status != ECONNREFUSED) {
                monitorLog.Write(SysLog::SevError, "error connecting pipe socket, status = %s",
                                 e.getStatus().toString().pointer);
                exit(3);
            }
            if (++attempts == maximumAttempts)
                timeOut(daemonName);
        }
    }
}
