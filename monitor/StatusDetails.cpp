#include "StatusDetails.h"

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdio>

#include "DaemonTable.h"
#include "LockProbe.h"
#include "SupervisorRecord.h"

namespace {

// The record's writer is the lock's holder. A lock file that names no process
// that may be trusted (a start under way) vouches for no record. A caller who
// may not read the lock file learns no holder's pid from the probe; it then
// believes a record whose writer still lives, since only root can write a
// record in /var/run.
bool writtenByTheHolder(const SupervisorRecord& record, const SupervisorProbe& probe) {
    if (probe.lock.state != LockProbe::Held)
        return false;
    if (probe.supervisor != 0)
        return record.supervisor == probe.supervisor;
    if (!probe.unreadable)
        return false;
    return record.supervisor > 0 && (kill(record.supervisor, 0) == 0 || errno == EPERM);
}

// A record read in the middle of one of its writes fails its check; at
// hundreds of restarts a second a status often meets one. Reading it again
// soon after finds the write done.
const int recordReads = 5;
const long recordRereadNs = 2 * 1000 * 1000;

bool readRecordWhole(const char* path, SupervisorRecord& record) {
    for (int attempt = 1; !readSupervisorRecord(path, record); ++attempt) {
        if (attempt == recordReads)
            return false;
        const timespec pause{0, recordRereadNs};
        nanosleep(&pause, nullptr);
    }
    return true;
}

long long wholeSecondsSince(long long ms) {
    long long elapsed = supervisorRecordClock() - ms;
    return elapsed > 0 ? elapsed / 1000 : 0;
}

} // namespace

StatusDetails statusDetails(const DaemonInfo& daemon, pid_t daemonPid) {
    StatusDetails details{};
    SupervisorRecord record;
    if (!readRecordWhole(daemon.supervisorRecord, record) || record.daemon != daemonPid ||
        (daemonPid == 0 && !record.ended) ||
        !writtenByTheHolder(record, probeSupervisor(daemon.supervisorLock)))
        return details;
    int length =
        daemonPid != 0
            ? snprintf(details.text, sizeof details.text, ", up %lld s", wholeSecondsSince(record.startedMs))
            : snprintf(details.text, sizeof details.text, ", down %lld s", wholeSecondsSince(record.endedMs));
    if (record.ended)
        snprintf(details.text + length, sizeof details.text - length, ", restarts %d, last end: %s %d",
                 record.restarts, record.endedByExit ? "exit status" : "killed by signal", record.endCode);
    return details;
}
