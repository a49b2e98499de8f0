// Runs "rozadezod --stop" against daemons the real start left under their
// supervisor in the sandbox: the stop returns only once the supervisor is gone
// too, whether the daemon ended in its pause, died of the stop's SIGTERM or
// was stopped and started again at once.

#include "MonitorTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using namespace monitortest;

namespace {

// Longer than the restart pause and its slack.
const int noRestartMs = 7000;

class SupervisedStopTest : public StartedProcessesTest {
protected:
    // Starts zolthttpd with plan; the supervisor's pid.
    static pid_t start(const std::string& plan) {
        ProcessResult result = runMonitor({"--start", "zolthttpd"}, plan);
        EXPECT_EQ(result.describe(), "exited with status 0") << result.err;
        return onlyProcessNamed("rozadezod");
    }

    static ProcessResult stop() {
        return runProgram(Sandbox::programPath("rozadezod"),
                          ProcessOptions{{"--stop", "--timeout", "10", "zolthttpd"}}, 20000);
    }

    // Stops, and checks that the stop succeeded within withinMs with the
    // supervisor gone and that nothing is started afterwards.
    static void expectStopForGood(pid_t supervisor, int withinMs) {
        Clock::time_point begin = Clock::now();
        ProcessResult result = stop();
        long long took = millisecondsSince(begin);
        EXPECT_EQ(result.describe(), "exited with status 0") << result.err;
        EXPECT_EQ(result.out + result.err, "");
        EXPECT_LT(took, withinMs);
        EXPECT_FALSE(Sandbox::processIsAlive(supervisor)) << "the supervisor outlived the stop";
        EXPECT_FALSE(waitForLine("zolthttpd", "serving on pid", noRestartMs))
            << "the daemon was started again";
        EXPECT_TRUE(Sandbox::processesNamed("rozadezod").empty());
        EXPECT_TRUE(Sandbox::processesNamed("zolthttpd").empty());
    }
};

// Daemons that end at once and are restarted after the pause; the stop comes
// in the pause.
class StopInThePauseTest : public SupervisedStopTest, public testing::WithParamInterface<const char*> {};

TEST_P(StopInThePauseTest, EndsTheSupervisorAtOnce) {
    SANDBOX_OR_SKIP();
    pid_t supervisor = start(GetParam());
    ASSERT_GT(supervisor, 0) << "no single supervisor runs";
    ASSERT_TRUE(waitForLine("rozadezod", "zolthttpd(", 5000)) << "the daemon did not end";
    expectStopForGood(supervisor, 2000);
}

INSTANTIATE_TEST_SUITE_P(Ends, StopInThePauseTest, testing::Values("exit:1@0", "crash:11@0"));

TEST_F(SupervisedStopTest, DaemonThatDiesOfTheSigtermIsNotRestarted) {
    SANDBOX_OR_SKIP();
    pid_t supervisor = start("frail");
    ASSERT_GT(supervisor, 0) << "no single supervisor runs";
    ASSERT_TRUE(waitForLine("zolthttpd", "serving on pid", 5000));
    expectStopForGood(supervisor, 5000);
}

// What becomes of the supervisor's lock file while it runs: an administrator's
// clean-up of /run, an init system that removes the unit's pid file, or one
// that empties it.
struct LockFileFate {
    const char* name;
    bool (*make)(const char* path);
};

const LockFileFate lockFileFates[] = {
    {"Removed", [](const char* path) { return unlink(path) == 0; }},
    {"ReplacedByA0600File", [](const char* path) { return unlink(path) == 0 && writeFile(path, "", 0600); }},
    {"ReplacedByA0644File", [](const char* path) { return unlink(path) == 0 && writeFile(path, "", 0644); }},
    {"MovedOver",
     [](const char* path) {
         return writeFile("/run/moved.lock", "", 0600) && rename("/run/moved.lock", path) == 0;
     }},
    {"Emptied", [](const char* path) { return truncate(path, 0) == 0; }},
    {"ReplacedByAFifo", [](const char* path) { return unlink(path) == 0 && mkfifo(path, 0600) == 0; }},
};

// A daemon that dies of the stop's SIGTERM, and a crash loop that the stop
// meets in its pause: the plan, and the line after which the stop comes.
struct StopMoment {
    const char* name;
    const char* plan;
    const char* identity;
    const char* line;
};

const StopMoment stopMoments[] = {
    {"DaemonDiesOfTheSigterm", "frail", "zolthttpd", "serving on pid"},
    {"CrashLoopInItsPause", "crash:11@0", "rozadezod", "zolthttpd("},
};

void PrintTo(const LockFileFate& fate, std::ostream* out) {
    *out << fate.name;
}

void PrintTo(const StopMoment& moment, std::ostream* out) {
    *out << moment.name;
}

class LockFileGoneTest : public SupervisedStopTest,
                         public testing::WithParamInterface<std::tuple<LockFileFate, StopMoment>> {};

// The path no longer leads to the supervisor, but the kernel still does: the
// stop ends it, and nothing restarts the daemon.
TEST_P(LockFileGoneTest, StopEndsTheSupervisorAllTheSame) {
    SANDBOX_OR_SKIP();
    const auto& [fate, moment] = GetParam();
    const pid_t supervisor = start(moment.plan);
    ASSERT_GT(supervisor, 0) << "no single supervisor runs";
    ASSERT_TRUE(waitForLine(moment.identity, moment.line, 5000));
    ASSERT_TRUE(fate.make("/run/rozadezod-zolthttpd.lock"));
    const ProcessResult result = stop();
    EXPECT_EQ(result.describe(), "exited with status 0") << result.err;
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_FALSE(pollUntil(
        [] {
            return !Sandbox::processesNamed("rozadezod").empty() ||
                   !Sandbox::processesNamed("zolthttpd").empty();
        },
        8000, 100))
        << "a supervisor or a daemon is left";
}

// The test's name for a row.
std::string fateAndMoment(const testing::TestParamInfo<std::tuple<LockFileFate, StopMoment>>& param) {
    return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
}

INSTANTIATE_TEST_SUITE_P(Fates, LockFileGoneTest,
                         testing::Combine(testing::ValuesIn(lockFileFates), testing::ValuesIn(stopMoments)),
                         fateAndMoment);

// A lock file moved away no longer reads as the lock file in the supervisor's
// descriptor: while the daemon runs, its parent is the supervisor.
const LockFileFate movedAway{"MovedAway",
                             [](const char* path) { return rename(path, "/run/elsewhere.lock") == 0; }};

INSTANTIATE_TEST_SUITE_P(WhileTheDaemonRuns, LockFileGoneTest,
                         testing::Combine(testing::Values(movedAway), testing::Values(stopMoments[0])),
                         fateAndMoment);

// Root without CAP_SYS_PTRACE (a container's) may not follow the descriptors
// of a supervisor and daemon started with every capability: what it cannot
// see is no answer, so the lock decides. The status finds the daemon running,
// and once its supervisor was killed, a start finds it there and the stop
// ends it.
TEST_F(SupervisedStopTest, RootWithoutPtraceTrustsTheLock) {
    SANDBOX_OR_SKIP();
    const pid_t supervisor = start("serve");
    ASSERT_GT(supervisor, 0) << "no single supervisor runs";
    std::optional<LogLine> serving = waitForLine("zolthttpd", "serving on pid", 5000);
    ASSERT_TRUE(serving);
    const std::string monitor = Sandbox::programPath("rozadezod");
    const std::string running = "zolthttpd is running, pid " + std::to_string(serving->pid);
    ProcessResult result = runPrepared(monitor, {"--status", "zolthttpd"}, withoutPtraceCapability);
    EXPECT_EQ(result.out.rfind(running, 0), 0u) << result.out;
    EXPECT_EQ(result.describe(), "exited with status 0");

    ASSERT_EQ(kill(supervisor, SIGKILL), 0);
    ASSERT_TRUE(pollUntil([&] { return !Sandbox::processIsAlive(supervisor); }, 5000));
    result = runPrepared(monitor, {"--status", "zolthttpd"}, withoutPtraceCapability);
    EXPECT_EQ(result.out, running + "\n");
    EXPECT_EQ(result.describe(), "exited with status 0");
    result =
        runPrepared(monitor, {"--start", "zolthttpd"}, withoutPtraceCapability, {"ZOLT_EXAMPLE_PLAN=serve"});
    EXPECT_EQ(result.describe(), "exited with status 0") << result.err;
    EXPECT_TRUE(Sandbox::processesNamed("rozadezod").empty()) << "a second supervisor beside the daemon";
    result = runPrepared(monitor, {"--stop", "--timeout", "5", "zolthttpd"}, withoutPtraceCapability);
    EXPECT_EQ(result.describe(), "exited with status 0") << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(Sandbox::processIsAlive(serving->pid)) << "the orphaned daemon was left running";
    EXPECT_TRUE(Sandbox::processesNamed("rozadezod").empty());
}

// An init script's restart: each start comes right after its stop, and the
// old supervisor must never be there to meet it.
TEST_F(SupervisedStopTest, StopThenStartAtOnceLeavesOneDaemon) {
    SANDBOX_OR_SKIP();
    ASSERT_GT(start("frail"), 0);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ProcessResult stopped = stop();
        ASSERT_EQ(stopped.describe(), "exited with status 0") << stopped.err;
        ProcessResult started = runMonitor({"--start", "zolthttpd"}, "frail");
        ASSERT_EQ(started.describe(), "exited with status 0") << started.err;
    }
    pid_t supervisor = -1;
    pid_t daemon = -1;
    EXPECT_TRUE(pollUntil(
        [&] {
            supervisor = onlyProcessNamed("rozadezod");
            daemon = onlyProcessNamed("zolthttpd");
            return supervisor > 0 && daemon > 0;
        },
        5000))
        << "not one supervisor with one daemon";
    // Every start ran its own daemon, and nothing restarts one later.
    EXPECT_EQ(readFile("/run/zolthttpd.starts"), "11\n");
    EXPECT_FALSE(pollUntil([] { return readFile("/run/zolthttpd.starts") != "11\n"; }, noRestartMs))
        << "a daemon was started again";
    EXPECT_EQ(Sandbox::processesNamed("rozadezod"), std::vector<pid_t>{supervisor});
    EXPECT_EQ(Sandbox::processesNamed("zolthttpd"), std::vector<pid_t>{daemon});
}

} // namespace
