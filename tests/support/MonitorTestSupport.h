// What the start command's tests share: running rozadezod with the example
// daemons in the sandbox, reading the lines it logged, and finding the
// supervisor and daemon processes it left behind. Main thread only.
#pragma once

#include "Sandbox.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace monitortest {

using Clock = std::chrono::steady_clock;

long long millisecondsSince(Clock::time_point start);

// rozadezod with the arguments, in the environment ZOLT_EXAMPLE_PLAN=plan
// plus extra, waited for up to timeoutMs.
ProcessResult runMonitor(std::vector<std::string> arguments, const std::string& plan,
                         std::vector<std::string> extraEnvironment = {}, int timeoutMs = 90000);

// A copy of rozadezod in a directory without daemons beside it; its path.
std::string copyMonitorWithoutDaemons();

// The next line of identity (rozadezod, ruvud, zolthttpd) whose text starts
// with prefix, within timeoutMs; lines read on the way go to skipped.
std::optional<LogLine> waitForLine(const std::string& identity, const std::string& prefix, int timeoutMs,
                                   std::vector<LogLine>* skipped = nullptr);

// The lines of identity among lines, as "<priority>identity: text".
std::vector<std::string> briefLinesOf(const std::vector<LogLine>& lines, const std::string& identity);

// The one live process named name, or -1 (none, or more than one).
pid_t onlyProcessNamed(const std::string& name);

// Processes whose parent is parent and that are zombies.
int zombieChildrenOf(pid_t parent);

// "zolthttpd(1234) exited, status = 1" and the like, with the pid of line.
std::string daemonEndText(const std::string& daemon, pid_t pid, const char* how, int code);

// The lines that reach the log before a marker line that this call sends
// now: everything logged by processes that have ended by the time of the
// call, without waiting a fixed time for lines that never come.
std::vector<LogLine> linesUntilMarker(int timeoutMs = 10000);

// The example daemons end each line with " @" and their CLOCK_MONOTONIC time
// in milliseconds: the time, or -1 without one, and the text without it.
long long stampOf(const LogLine& line);
std::string withoutStamp(const std::string& text);
// Milliseconds on CLOCK_MONOTONIC, the daemons' clock.
long long monotonicNow();

// Run in a stand-in daemon: holds the pid file at path locked (flock LOCK_EX)
// and open, with this process's pid in it, until the process ends, as a
// running daemon does. False if that failed.
bool holdPidFile(const std::string& path);

// Creates the monitor's lock file for a start by user uid (who could not
// create it in /run), as an administrator would hand it over.
void handOverSupervisorLock(const std::string& path, uid_t uid, gid_t gid);

// Makes the next process this one forks take pid, as a busy machine would
// once pid is free: the namespace's last pid is set just below it.
bool nextPidWillBe(pid_t pid);

// Runs path with arguments and environment in a child that calls prepare
// first (a limit, a mount, a capability dropped), waited for up to
// timeoutMs. A prepare that fails ends the child with status 98.
ProcessResult runPrepared(const std::string& path, std::vector<std::string> arguments,
                          const std::function<bool()>& prepare, std::vector<std::string> environment = {},
                          int timeoutMs = 30000);

// Preparations for runPrepared. Root without CAP_SYS_PTRACE, as in a
// container: it may not follow the descriptors of a process with more
// capabilities.
bool withoutPtraceCapability();
// Nobody, in a mount namespace of its own whose /proc is mounted hidepid=2:
// other users' processes have no entry there.
bool asNobodyWithProcessesHidden();
// Root, in a mount namespace of its own whose /proc is that of the sandbox's
// pid namespace, as a container has it: the kernel's table of locks there
// leaves out a flock whose taker has ended.
bool withProcOfThisPidNamespace();
// RLIMIT_NOFILE of descriptors at most.
std::function<bool()> withDescriptorLimit(int descriptors);

// The test process adopts the orphans of the namespace (the supervisor, once
// the first process has ended), so that their exit status can be read.
void adoptOrphans();
// Waits for the adopted process pid to end; its raw wait status, or -1.
int waitForAdopted(pid_t pid, int timeoutMs);
// Reaps the adopted processes that have ended (zombies of this process).
void reapAdoptedZombies();

// The fixture of the tests that leave supervisors behind: an empty sandbox
// first, whose orphans this process adopts, and nothing left running after.
class StartedProcessesTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace monitortest
