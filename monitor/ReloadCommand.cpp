#include "ReloadCommand.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "DaemonTable.h"
#include "ExitStatus.h"
#include "LockProbe.h"
#include "ProcessHandle.h"
#include "lang/String.h"
#include "lib/status.h"

namespace {

[[noreturn]] void exitNotRunning(const DaemonInfo& daemon) {
    fprintf(stderr, "%s is not running\n", daemon.word);
    exit(ExitFailed);
}

// The supervisor that may be signalled for daemon, or exits with status 3:
// the lock file's one lookup, the same the stop trusts.
pid_t trustedSupervisorOrExit(const DaemonInfo& daemon) {
    const SupervisorProbe probe = probeSupervisor(daemon.supervisorLock);
    switch (probe.lock.state) {
    case LockProbe::Absent:
    case LockProbe::Free:
        exitNotRunning(daemon);
    case LockProbe::Error:
        fprintf(stderr, "Error opening %s, status = %s\n", daemon.supervisorLock,
                Status(probe.lock.error).toString().pointer);
        exit(ExitFailed);
    case LockProbe::Held:
        break;
    }
    if (probe.supervisor == 0) {
        fprintf(stderr, "Error trusting %s: held by a process whose pid cannot be trusted\n",
                daemon.supervisorLock);
        exit(ExitFailed);
    }
    return probe.supervisor;
}

} // namespace

void runReloadCommand(const DaemonInfo& daemon) {
    for (;;) {
        const pid_t supervisor = trustedSupervisorOrExit(daemon);
        // The handle first, then the lock once more: the process signalled is
        // the one that held the lock after the handle was taken, never one
        // that took over the pid of a supervisor that ended meanwhile.
        ProcessHandle process(supervisor);
        if (trustedSupervisorOrExit(daemon) != supervisor)
            continue;
        // A supervisor between two runs of its daemon drops the signal; the
        // daemon it starts next reads its configuration anew anyway.
        if (int error = process.sendSignal(SIGHUP)) {
            if (error == ESRCH)
                exitNotRunning(daemon);
            errno = error;
            perror("Error killing process");
            exit(ExitFailed);
        }
        exit(ExitDone);
    }
}
