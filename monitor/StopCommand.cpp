#include "StopCommand.h"

#include "lang/String.h"
#include "lang/Thread.h"
#include "lib/status.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/types.h>

namespace {

constexpr int StatusStopped = 0;
constexpr int StatusStopFailed = 3;
constexpr unsigned SignalIntervalMsec = 500;

[[noreturn]] void exitWithError(const char* format, const CString& pidFile, int error) {
    fprintf(stderr, format, pidFile.pointer, Status(error).toString().pointer);
    exit(StatusStopFailed);
}

// The process id at the start of the pid file; exits when there is none to
// signal (no file or an empty one: status 0) or the file is unusable.
pid_t readProcessId(const CString& pidFile) {
    FILE* file = fopen(pidFile.pointer, "r");
    if (!file) {
        if (errno == ENOENT)
            exit(StatusStopped);
        exitWithError("Error opening %s, status = %s\n", pidFile, errno);
    }
    unsigned long long value = 0;
    const int scanned = fscanf(file, "%llu", &value);
    // fscanf answers EOF for a read error too; only a clean end of file
    // means the daemon has not written its id.
    const int readError = ferror(file) ? errno : 0;
    fclose(file);
    if (readError)
        exitWithError("Error reading %s, status = %s\n", pidFile, readError);
    if (scanned == EOF)
        exit(StatusStopped);
    // Zero, or anything beyond pid_t, would signal a process group or
    // wrap around to one.
    if (scanned != 1 || value == 0 || value > static_cast<unsigned long long>(INT_MAX)) {
        fprintf(stderr, "Error parsing %s\n", pidFile.pointer);
        exit(StatusStopFailed);
    }
    return static_cast<pid_t>(value);
}

} // namespace

void runStopCommand(const CString& pidFile, unsigned timeoutSeconds) {
    const pid_t daemon = readProcessId(pidFile);
    // Milliseconds in 64 bits: every time-out the command line accepts fits.
    const long long limit = static_cast<long long>(timeoutSeconds) * 1000;
    if (limit <= 0)
        exit(StatusStopFailed);
    for (long long elapsed = 0;;) {
        if (kill(daemon, SIGTERM) != 0) {
            if (errno == ESRCH)
                exit(StatusStopped);
            perror("Error killing process");
            exit(StatusStopFailed);
        }
        Thread::sleep(SignalIntervalMsec);
        elapsed += SignalIntervalMsec;
        if (elapsed >= limit)
            exit(StatusStopFailed);
    }
}
