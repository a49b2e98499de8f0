// Runs the LSB init script of zolthttpd, made for the build tree (it runs the rozadezod beside
// it), in the sandbox against the example daemon: the statuses an init system acts on, and what
// runs after each action.

#include "MonitorTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace monitortest;

namespace {

// The plan travels in the environment, so it has to be handed down from the script through the
// monitor to the daemon. An empty action is still passed, as one empty argument.
ProcessResult runInitScript(const std::string& action, const std::string& plan = "serve") {
    return runProgram(Sandbox::programPath("zolthttpd.init"),
                      ProcessOptions{{action}, {"ZOLT_EXAMPLE_PLAN=" + plan}}, 60000);
}

// Checks both names, because a supervisor without a daemon may be about to start a new one.
// Callers poll it, since processes may outlast the script's own return by a moment.
bool nothingRuns() {
    return Sandbox::processesNamed("zolthttpd").empty() && Sandbox::processesNamed("rozadezod").empty();
}

class InitScriptTest : public StartedProcessesTest {
protected:
    void SetUp() override {
        StartedProcessesTest::SetUp();
        if (!Sandbox::isActive())
            return;
        const ProcessResult probe =
            runProgram(Sandbox::programPath("rozadezod"), ProcessOptions{{"--status", "zolthttpd"}});
        _monitorHasStatus = probe.out.rfind("Unknown option", 0) != 0;
    }
    // The init script's status action: its exit status and its one line,
    // which starts with head; the details of the supervisor's record that
    // may follow after a comma are the status command's own tests' matter.
    void expectStatus(int status, const std::string& head) {
        if (!_monitorHasStatus) {
            _statusUnchecked = true;
            return;
        }
        const ProcessResult result = runInitScript("status");
        EXPECT_EQ(result.describe(), "exited with status " + std::to_string(status)) << result.err;
        EXPECT_TRUE(result.out == head + "\n" || result.out.rfind(head + ", ", 0) == 0) << result.out;
    }

    // Call it last in a test: GTEST_SKIP leaves only this function, and the test is then reported
    // as skipped unless an expectation failed before.
    void reportUncheckedStatus() {
        if (_statusUnchecked)
            GTEST_SKIP() << "this rozadezod has no --status: the status action was not checked";
    }

    // Starts zolthttpd through the init script; the daemon's pid.
    pid_t startDaemon() {
        const ProcessResult started = runInitScript("start");
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
        // Callers must therefore check the returned pid before relying on it.
        EXPECT_EQ(started.describe(), "exited with status 0") << started.out << started.err;
        // The process that was started and its supervisor child share one name, so the count may
        // take a moment to settle at one.
        EXPECT_TRUE(pollUntil([] { return onlyProcessNamed("rozadezod") > 0; }, 5000))
            << "not one supervisor";
        return onlyProcessNamed("zolthttpd");
    }

private:
    bool _monitorHasStatus = false;
    bool _statusUnchecked = false;
};

TEST_F(InitScriptTest, StartStatusStop) {
    SANDBOX_OR_SKIP();
    const pid_t daemon = startDaemon();
    ASSERT_GT(daemon, 0) << "no single daemon runs";
    expectStatus(0, "zolthttpd is running, pid " + std::to_string(daemon));

    // A second start finds it running: success, and nothing new.
    EXPECT_EQ(runInitScript("start").describe(), "exited with status 0");
    EXPECT_EQ(onlyProcessNamed("zolthttpd"), daemon);

    const ProcessResult stopped = runInitScript("stop");
    EXPECT_EQ(stopped.describe(), "exited with status 0") << stopped.out << stopped.err;
    EXPECT_TRUE(pollUntil(nothingRuns, 5000)) << "the daemon or its supervisor still runs";
    expectStatus(3, "zolthttpd is not running");
    // Stopping what does not run succeeds.
    EXPECT_EQ(runInitScript("stop").describe(), "exited with status 0");
    reportUncheckedStatus();
}

TEST_F(InitScriptTest, RestartRunsANewDaemonUnderOneSupervisor) {
    SANDBOX_OR_SKIP();
    pid_t daemon = startDaemon();
    ASSERT_GT(daemon, 0) << "no single daemon runs";
    for (int round : {1, 2}) {
        SCOPED_TRACE("restart " + std::to_string(round));
        const ProcessResult restarted = runInitScript("restart");
        EXPECT_EQ(restarted.describe(), "exited with status 0") << restarted.out << restarted.err;
        pid_t next = -1;
        EXPECT_TRUE(pollUntil(
            [&] {
                next = onlyProcessNamed("zolthttpd");
                return next > 0 && next != daemon && onlyProcessNamed("rozadezod") > 0;
            },
            5000))
            << "no single new daemon under a single supervisor";
        expectStatus(0, "zolthttpd is running, pid " + std::to_string(next));
        daemon = next;
    }
    EXPECT_EQ(runInitScript("stop").describe(), "exited with status 0");
    EXPECT_TRUE(pollUntil(nothingRuns, 5000));
    reportUncheckedStatus();
}

// Reload and force-reload tell the daemon through its supervisor, and end
// nothing.
TEST_F(InitScriptTest, ReloadAndForceReloadSendTheDaemonSighup) {
    SANDBOX_OR_SKIP();
    const pid_t daemon = startDaemon();
    const pid_t supervisor = onlyProcessNamed("rozadezod");
    ASSERT_GT(daemon, 0) << "no single daemon runs";
    ASSERT_TRUE(monitortest::waitForLine("zolthttpd", "serving on pid", 5000));
    for (const char* action : {"reload", "force-reload"}) {
        SCOPED_TRACE(action);
        const ProcessResult reloaded = runInitScript(action);
        EXPECT_EQ(reloaded.describe(), "exited with status 0") << reloaded.out << reloaded.err;
        EXPECT_TRUE(monitortest::waitForLine("zolthttpd", "received signal 1", 5000)) << "no SIGHUP arrived";
    }
    EXPECT_EQ(onlyProcessNamed("zolthttpd"), daemon);
    EXPECT_EQ(onlyProcessNamed("rozadezod"), supervisor);
    expectStatus(0, "zolthttpd is running, pid " + std::to_string(daemon));
    EXPECT_EQ(runInitScript("stop").describe(), "exited with status 0");
    EXPECT_TRUE(pollUntil(nothingRuns, 5000));
    reportUncheckedStatus();
}

// A daemon in a crash loop: the first start crashes at once, and the action
// comes in the supervisor's pause. The stop leaves nothing that restarts it;
// the restart leaves one new supervisor with the next daemon.
class CrashLoopTest : public InitScriptTest, public testing::WithParamInterface<const char*> {};

TEST_P(CrashLoopTest, StopsTheSupervisorToo) {
    SANDBOX_OR_SKIP();
    const std::string action = GetParam();
    const std::string plan = "crash:11@0,serve";
    ASSERT_EQ(runInitScript("start", plan).describe(), "exited with status 0");
    const pid_t looping = onlyProcessNamed("rozadezod");
    ASSERT_GT(looping, 0) << "no single supervisor runs";
    ASSERT_TRUE(waitForLine("rozadezod", "zolthttpd(", 5000)) << "the daemon did not crash";
    const ProcessResult result = runInitScript(action, plan);
    EXPECT_EQ(result.describe(), "exited with status 0") << result.out << result.err;
    EXPECT_FALSE(Sandbox::processIsAlive(looping)) << "the crash-looping supervisor outlived the " << action;
    const bool restarts = action == "restart";
    const auto settled = [restarts, looping] {
        const pid_t supervisor = onlyProcessNamed("rozadezod");
        return restarts ? supervisor > 0 && supervisor != looping && onlyProcessNamed("zolthttpd") > 0
                        : nothingRuns();
    };
    EXPECT_TRUE(pollUntil(settled, 5000));
    // Past the pause and its slack: nothing has changed.
    const std::optional<std::string> starts = readFile("/run/zolthttpd.starts");
    EXPECT_EQ(starts, restarts ? "2\n" : "1\n");
    EXPECT_FALSE(pollUntil([&] { return readFile("/run/zolthttpd.starts") != starts || !settled(); }, 7000));
}

INSTANTIATE_TEST_SUITE_P(Actions, CrashLoopTest, testing::Values("stop", "restart"));

TEST_F(InitScriptTest, FailuresAndUnknownActions) {
    SANDBOX_OR_SKIP();
    const struct {
        const char* action;
        const char* plan;
        int status;
    } cases[] = {
        // The daemon exits with 2 at once: the start fails for good.
        // Nothing runs that could be told to reload.
        {"start", "exit:2@0", 1},    {"reload", "serve", 1}, {"force-reload", "serve", 1},
        {"try-restart", "serve", 3}, {"bogus", "serve", 2},  {"", "serve", 2},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string("action [") + row.action + "], plan " + row.plan);
        const ProcessResult result = runInitScript(row.action, row.plan);
        EXPECT_EQ(result.describe(), "exited with status " + std::to_string(row.status))
            << result.out << result.err;
        EXPECT_TRUE(pollUntil(nothingRuns, 5000)) << "something was left running";
    }
    expectStatus(3, "zolthttpd is not running");
    reportUncheckedStatus();
}

} // namespace
