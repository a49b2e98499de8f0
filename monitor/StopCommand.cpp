#include "StopCommand.h"

#include "DaemonTable.h"

#include "ExitStatus.h"
#include "LockProbe.h"
#include "PidFileText.h"
#include "ProcessHandle.h"
#include "SupervisorStop.h"
#include "lang/String.h"
#include "lib/status.h"
#include "util/MonotonicDeadline.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

[[noreturn]] void exitWithError(const char* format, const CString& pidFile, int error) {
    fprintf(stderr, format, pidFile.pointer, Status(error).toString().pointer);
    exit(ExitFailed);
}

// The pid file, opened for reading; null when there is none. Exits when it
// cannot be opened or is no regular file (status 3).
FILE* openOrExit(const CString& pidFile, struct stat& status) {
    FILE* file = openPidFile(pidFile.pointer, status);
    if (!file) {
        if (errno == ENOENT)
            return nullptr;
        exitWithError("Error opening %s, status = %s\n", pidFile, errno);
    }
    return file;
}

// The process id at the start of the pid file, or 0 when there is none to
// signal (an empty file); exits when the file is unusable.
pid_t readOrExit(FILE* file, const CString& pidFile) {
    const PidFileText text = readProcessId(file);
    switch (text.outcome) {
    case PidFileText::Number:
        break;
    case PidFileText::Empty:
        return 0;
    case PidFileText::ReadError:
        exitWithError("Error reading %s, status = %s\n", pidFile, text.error);
    case PidFileText::NotANumber:
        fprintf(stderr, "Error parsing %s\n", pidFile.pointer);
        exit(ExitFailed);
    }
    return text.pid;
}

// Run by root, the command signals whatever the file names: a file that
// another user may write would let that user have root signal any process.
void checkTrusted(const struct stat& status, const CString& pidFile) {
    if (geteuid() != 0)
        return;
    if (status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        fprintf(stderr, "Error trusting %s: writable by a user other than root\n", pidFile.pointer);
        exit(ExitFailed);
    }
}

// SIGTERM at once and then every half second until the process is gone
// (return) or the time-out has run out (status 3). Between two signals the
// command waits for the process's end, so it returns as soon as it is gone.
void signalUntilGone(ProcessHandle& process, unsigned timeoutSeconds) {
    // Milliseconds in 64 bits: every time-out the command line accepts fits.
    const long long limit = static_cast<long long>(timeoutSeconds) * 1000;
    for (long long elapsed = 0;;) {
        if (int error = process.sendSignal(SIGTERM)) {
            if (error == ESRCH)
                return;
            errno = error;
            perror("Error killing process");
            exit(ExitFailed);
        }
        if (process.waitForEnd(stopSignalIntervalMs))
            return;
        elapsed += stopSignalIntervalMs;
        if (elapsed >= limit)
            exit(ExitFailed);
    }
}

// True when the pid file still names daemon from its start.
bool stillNames(FILE* file, pid_t daemon) {
    rewind(file);
    const PidFileText text = readProcessId(file);
    return text.outcome == PidFileText::Number && text.pid == daemon;
}

// Returns once the daemon named by the pid file is gone, or when it was not
// running, with a handle on its supervising parent when it had one (null:
// none); exits on every failure.
std::unique_ptr<ProcessHandle> stopDaemon(const CString& pidFile, unsigned timeoutSeconds) {
    struct stat status;
    FILE* file = openOrExit(pidFile, status);
    if (!file)
        return nullptr;
    const pid_t daemon = readOrExit(file, pidFile);
    if (daemon == 0) {
        fclose(file);
        return nullptr;
    }
    checkTrusted(status, pidFile);
    if (timeoutSeconds == 0) {
        fclose(file);
        exit(ExitFailed);
    }
    // The handle comes first and the checks after it: a process that takes
    // over the pid once they are made can never be the one signalled.
    ProcessHandle process(daemon);
    if (process.openError() == ESRCH) {
        fclose(file);
        return nullptr;
    }
    // A running daemon holds the lock and has the file open: otherwise the
    // file is stale, and its number may belong to any process by now. Where
    // that cannot be checked, nothing is sent.
    const LockProbe live = probePidFile(fileno(file), daemon);
    if (live.state == LockProbe::Error) {
        fclose(file);
        exitWithError("Error opening %s, status = %s\n", pidFile, live.error);
    }
    const bool running = live.state == LockProbe::Held && stillNames(file, daemon);
    fclose(file);
    if (!running)
        return nullptr;
    std::unique_ptr<ProcessHandle> parent = takeSupervisingParent(daemon);
    signalUntilGone(process, timeoutSeconds);
    return parent;
}

} // namespace

void runStopCommand(const DaemonInfo* daemon, unsigned timeoutSeconds) {
    if (!daemon)
        exit(ExitDone);
    // Milliseconds in 64 bits: every time-out the command line accepts fits.
    const MonotonicDeadline deadline(static_cast<long long>(timeoutSeconds) * 1000);
    const std::unique_ptr<ProcessHandle> parent = stopDaemon(CString(daemon->pidFile), timeoutSeconds);
    // A supervisor left behind would start the daemon again.
    stopSupervisor(daemon->supervisorLock, deadline, parent.get());
}
