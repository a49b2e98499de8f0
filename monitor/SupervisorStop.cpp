#include "SupervisorStop.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ExitStatus.h"
#include "LockProbe.h"
#include "ProcessHandle.h"
#include "SupervisorFinder.h"
#include "lang/String.h"
#include "lang/Thread.h"
#include "lib/status.h"
#include "util/MonotonicDeadline.h"

namespace {

// The supervisors one look found: the kernel's, and the trusted holder of
// the lock at the path when the kernel did not show it.
struct Sighting {
    SupervisorProbe atPath;
    pid_t supervisors[SupervisorSearch::capacity + 1];
    int count;
};

[[noreturn]] void exitProbeFailed(const char* lockPath, int error) {
    fprintf(stderr, "Error opening %s, status = %s\n", lockPath, Status(error).toString().pointer);
    exit(ExitFailed);
}

[[noreturn]] void exitSearchFailed(int error) {
    fprintf(stderr, "Error reading /proc, status = %s\n", Status(error).toString().pointer);
    exit(ExitFailed);
}

[[noreturn]] void exitHolderUnknown(const char* lockPath) {
    fprintf(stderr, "Error trusting %s: held by a process whose pid cannot be trusted\n", lockPath);
    exit(ExitFailed);
}

SupervisorProbe probeOrExit(const char* lockPath) {
    const SupervisorProbe probe = probeSupervisor(lockPath);
    if (probe.lock.state == LockProbe::Error)
        exitProbeFailed(lockPath, probe.lock.error);
    return probe;
}

Sighting lookOrExit(const char* lockPath) {
    Sighting sighting{probeOrExit(lockPath), {}, 0};
    const SupervisorSearch search = findSupervisors(lockPath);
    if (search.error != 0)
        exitSearchFailed(search.error);
    // Beyond the search's capacity, the rest are found in a later look.
    bool holderFound = sighting.atPath.supervisor == 0;
    for (int index = 0; index < search.count; ++index) {
        sighting.supervisors[sighting.count++] = search.found[index];
        holderFound = holderFound || search.found[index] == sighting.atPath.supervisor;
    }
    if (!holderFound)
        sighting.supervisors[sighting.count++] = sighting.atPath.supervisor;
    return sighting;
}

// True while the handle's process has not ended.
bool isAlive(const ProcessHandle* process) {
    return process && !process->hasEnded();
}

// True when pid is still a supervisor: the trusted holder of the lock at the
// path, or a process the kernel shows holding the lock file.
bool isStillSupervisor(pid_t pid, const char* lockPath) {
    if (probeOrExit(lockPath).supervisor == pid)
        return true;
    const ProcessRole role = supervisorRole(pid, lockPath);
    if (role == ProcessRole::Failed)
        exitSearchFailed(errno);
    return role == ProcessRole::Supervisor;
}

// Without a daemon a supervisor ends on the first SIGTERM; one that reaches
// it just before it forgets the daemon that ended is lost, and the next one
// comes an interval later.
void sendSigterm(ProcessHandle& process) {
    if (int error = process.sendSignal(SIGTERM); error != 0 && error != ESRCH) {
        errno = error;
        perror("Error killing process");
        exit(ExitFailed);
    }
}

// Sends each supervisor of sighting, and parent while it lives, SIGTERM once,
// then waits until they have ended or a signal interval (at most what is left
// of deadline) has passed.
void signalOnce(const Sighting& sighting, ProcessHandle* parent, const char* lockPath,
                const MonotonicDeadline& deadline) {
    std::unique_ptr<ProcessHandle> signalled[SupervisorSearch::capacity + 1];
    int count = 0;
    for (int index = 0; index < sighting.count; ++index) {
        // The handle first, then the last check: the process signalled is the
        // one that was a supervisor after the handle was taken, never one that
        // took over the pid of a supervisor that has ended meanwhile.
        const pid_t pid = sighting.supervisors[index];
        if (parent && pid == parent->pid())
            continue;
        auto process = std::make_unique<ProcessHandle>(pid);
        if (!isStillSupervisor(pid, lockPath))
            continue;
        sendSigterm(*process);
        signalled[count++] = std::move(process);
    }
    if (isAlive(parent))
        sendSigterm(*parent);
    const MonotonicDeadline interval(std::min(stopSignalIntervalMs, deadline.millisecondsLeft()));
    for (int index = 0; index < count; ++index)
        signalled[index]->waitForEnd(interval.millisecondsLeft());
    if (parent)
        parent->waitForEnd(interval.millisecondsLeft());
}

} // namespace

std::unique_ptr<ProcessHandle> takeSupervisingParent(pid_t daemon) {
    const pid_t parent = supervisingParentOf(daemon);
    if (parent < 0)
        exitSearchFailed(errno);
    if (parent == 0)
        return nullptr;
    // Kept only if the daemon still names it as its parent once the handle
    // is taken: the parent lived through the opening, so the handle holds it
    // and no process that took over its pid.
    auto process = std::make_unique<ProcessHandle>(parent);
    if (process->openError() != 0)
        return nullptr;
    const pid_t again = supervisingParentOf(daemon);
    if (again < 0)
        exitSearchFailed(errno);
    return again == parent ? std::move(process) : nullptr;
}

void stopSupervisor(const char* lockPath, const MonotonicDeadline& deadline, ProcessHandle* parent) {
    for (;;) {
        const Sighting sighting = lookOrExit(lockPath);
        if (sighting.count == 0 && !isAlive(parent)) {
            if (sighting.atPath.lock.state != LockProbe::Held)
                exit(ExitDone);
            // Held by a process that was not found: a start that has taken
            // the lock and not yet written its supervisor's pid, or one that
            // has just ended. Its holder may show itself in a moment.
            if (sighting.atPath.unreadable || deadline.expired())
                exitHolderUnknown(lockPath);
            Thread::sleep(std::min(stopSignalIntervalMs, deadline.millisecondsLeft()));
            continue;
        }
        if (deadline.expired())
            exit(ExitFailed);
        signalOnce(sighting, parent, lockPath, deadline);
    }
}
