#include "SupervisorStop.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "ExitStatus.h"
#include "LockProbe.h"
#include "ProcessHandle.h"
#include "lang/String.h"
#include "lib/status.h"
#include "util/MonotonicDeadline.h"

namespace {

constexpr int signalIntervalMs = 500;

// The supervisor that holds the lock, or exits: status 0 when none does.
pid_t trustedSupervisorOrExit(const char* lockPath) {
    const SupervisorProbe probe = probeSupervisor(lockPath);
    switch (probe.lock.state) {
    case LockProbe::Absent:
    case LockProbe::Free:
        exit(ExitDone);
    case LockProbe::Error:
        fprintf(stderr, "Error opening %s, status = %s\n", lockPath,
                Status(probe.lock.error).toString().pointer);
        exit(ExitFailed);
    case LockProbe::Held:
        break;
    }
    if (probe.supervisor == 0) {
        fprintf(stderr, "Error trusting %s: held by a process whose pid cannot be trusted\n", lockPath);
        exit(ExitFailed);
    }
    return probe.supervisor;
}

} // namespace

void stopSupervisor(const char* lockPath, const MonotonicDeadline& deadline) {
    for (;;) {
        const pid_t supervisor = trustedSupervisorOrExit(lockPath);
        if (deadline.expired())
            exit(ExitFailed);
        // The handle first, then the lock once more: the process signalled is
        // the one that held the lock after the handle was taken, never one
        // that took over the pid of a supervisor that has ended meanwhile.
        ProcessHandle process(supervisor);
        if (trustedSupervisorOrExit(lockPath) != supervisor)
            continue;
        // Without a daemon it ends on the first SIGTERM; one that reaches it
        // just before it forgets the daemon that ended is lost, and the next
        // one comes half a second later.
        if (int error = process.sendSignal(SIGTERM); error != 0 && error != ESRCH) {
            errno = error;
            perror("Error killing process");
            exit(ExitFailed);
        }
        process.waitForEnd(std::min(signalIntervalMs, deadline.millisecondsLeft()));
    }
}
