#include "StatusCommand.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "DaemonTable.h"
#include "ExitStatus.h"
#include "LockProbe.h"
#include "PidFileText.h"
#include "StatusDetails.h"
#include "lang/String.h"
#include "lib/status.h"

namespace {

// Prints the one line of the answer and exits with status; a line that cannot
// be written (standard output on a full device) leaves the caller knowing
// nothing, status 4.
[[noreturn]] __attribute__((format(printf, 2, 3))) void answer(int status, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int printed = vprintf(format, arguments);
    va_end(arguments);
    if (printed < 0 || fflush(stdout) != 0)
        exit(ExitUnknown);
    exit(status);
}

[[noreturn]] void answerUnknown(const DaemonInfo& daemon, const char* what, const char* path, int error) {
    answer(ExitUnknown, "%s status is unknown: Error %s %s, status = %s\n", daemon.word, what, path,
           Status(error).toString().pointer);
}

// Whether the process the pid file names holds its lock through a descriptor
// of its own. In a container the kernel's table leaves out the lock of a
// daemon that took it before it forked; its descriptor still shows it. What
// cannot be read (another user's daemon) leaves the table's answer; a check
// that failed answers unknown.
bool lockedByNamedProcess(const DaemonInfo& daemon, FILE* file, const PidFileText& text) {
    struct stat status;
    if (text.outcome != PidFileText::Number || fstat(fileno(file), &status) != 0)
        return false;
    const FileHolding holding = processLocksFile(text.pid, status);
    if (holding == FileHolding::Failed) {
        const int error = errno;
        fclose(file);
        answerUnknown(daemon, "opening", daemon.pidFile, error);
    }
    return holding == FileHolding::Open;
}

// Exits with the running line when the pid file is live: its lock is held,
// and the process it names holds the file. A missing file, one nobody holds
// and a stale one return. The lock is learnt from the kernel's table, never
// taken: a status run at the moment the daemon restarts would make its own
// lock fail, and its restart come a pause later.
void answerIfRunning(const DaemonInfo& daemon) {
    struct stat status;
    FILE* file = openPidFile(daemon.pidFile, status);
    if (!file) {
        if (errno == ENOENT)
            return;
        answerUnknown(daemon, "opening", daemon.pidFile, errno);
    }
    // A directory opens, but holds no pid: what the stop's read of it says.
    if (S_ISDIR(status.st_mode)) {
        fclose(file);
        answerUnknown(daemon, "reading", daemon.pidFile, EISDIR);
    }
    LockProbe lock = probeLockWithoutLocking(fileno(file));
    if (lock.state == LockProbe::Error) {
        fclose(file);
        answerUnknown(daemon, "reading", "/proc/locks", lock.error);
    }
    const PidFileText text = readProcessId(file);
    if (lock.state == LockProbe::Free && lockedByNamedProcess(daemon, file, text))
        lock = LockProbe{LockProbe::Held, 0};
    if (lock.state != LockProbe::Held) {
        fclose(file);
        return;
    }
    if (text.outcome == PidFileText::ReadError) {
        fclose(file);
        answerUnknown(daemon, "reading", daemon.pidFile, text.error);
    }
    if (text.outcome != PidFileText::Number) {
        fclose(file);
        // Locked, but the daemon has not written a usable id (yet).
        answer(ExitUnknown, "%s status is unknown: Error parsing %s\n", daemon.word, daemon.pidFile);
    }
    const LockProbe live = probePidFile(fileno(file), text.pid, lock);
    fclose(file);
    if (live.state == LockProbe::Error)
        answerUnknown(daemon, "opening", daemon.pidFile, live.error);
    if (live.state != LockProbe::Held)
        return;
    answer(ExitRunning, "%s is running, pid %lld%s\n", daemon.word, static_cast<long long>(text.pid),
           statusDetails(daemon, text.pid).text);
}

// True while a supervisor holds the daemon's supervisor lock; learnt without
// opening the file where the caller may not read it.
bool isSupervised(const DaemonInfo& daemon) {
    const LockProbe lock = probeSupervisor(daemon.supervisorLock).lock;
    if (lock.state == LockProbe::Error)
        answerUnknown(daemon, "opening", daemon.supervisorLock, lock.error);
    return lock.state == LockProbe::Held;
}

} // namespace

void runStatusCommand(const DaemonInfo* daemon) {
    if (!daemon) {
        fprintf(stderr, "rozadezod --status needs a daemon word:");
        const char* separator = " ";
        for (const DaemonInfo& entry : daemonTable) {
            fprintf(stderr, "%s%s", separator, entry.word);
            separator = " or ";
        }
        fprintf(stderr, "\n");
        exit(ExitUnknown);
    }
    answerIfRunning(*daemon);
    if (isSupervised(*daemon))
        answer(ExitNotRunning, "%s is between restarts%s\n", daemon->word, statusDetails(*daemon, 0).text);
    answer(ExitNotRunning, "%s is not running\n", daemon->word);
}
