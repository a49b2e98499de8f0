#include "StatusCommand.h"

#include <cerrno>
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

[[noreturn]] void answerUnknown(const DaemonInfo& daemon, const char* what, const char* path, int error) {
    printf("%s status is unknown: Error %s %s, status = %s\n", daemon.word, what, path,
           Status(error).toString().pointer);
    exit(ExitUnknown);
}

// Exits with the running line when the pid file is live: its lock is held,
// and the process it names holds the file. A missing file, one nobody holds
// and a stale one return.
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
    if (probeLock(fileno(file)).state != LockProbe::Held) {
        fclose(file);
        return;
    }
    const PidFileText text = readProcessId(file);
    if (text.outcome == PidFileText::ReadError) {
        fclose(file);
        answerUnknown(daemon, "reading", daemon.pidFile, text.error);
    }
    if (text.outcome != PidFileText::Number) {
        fclose(file);
        // Locked, but the daemon has not written a usable id (yet).
        printf("%s status is unknown: Error parsing %s\n", daemon.word, daemon.pidFile);
        exit(ExitUnknown);
    }
    const bool live = probePidFile(fileno(file), text.pid).state == LockProbe::Held;
    fclose(file);
    if (!live)
        return;
    printf("%s is running, pid %lld%s\n", daemon.word, static_cast<long long>(text.pid),
           statusDetails(daemon, text.pid).text);
    exit(ExitRunning);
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
    if (isSupervised(*daemon)) {
        printf("%s is between restarts%s\n", daemon->word, statusDetails(*daemon, 0).text);
        exit(ExitNotRunning);
    }
    printf("%s is not running\n", daemon->word);
    exit(ExitNotRunning);
}
