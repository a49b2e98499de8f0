// Runs "rozadezod --reload" in the sandbox: against a daemon the real start
// left under its supervisor, whose SIGHUP must reach the daemon and end
// nothing, and against lock files that name no supervisor it may signal.

#include "DaemonTable.h"
#include "MonitorTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

using namespace monitortest;

namespace {

const DaemonInfo& zolthttpd = *findDaemonByExactWord("zolthttpd");

ProcessResult reload(const std::string& daemon) {
    return runProgram(Sandbox::programPath("rozadezod"), ProcessOptions{{"--reload", daemon}}, 20000);
}

class ReloadCommandTest : public StartedProcessesTest {};

TEST_F(ReloadCommandTest, SighupReachesTheDaemonThroughItsSupervisor) {
    SANDBOX_OR_SKIP();
    const ProcessResult started = runMonitor({"--start", "zolthttpd"}, "serve");
    ASSERT_EQ(started.describe(), "exited with status 0") << started.err;
    ASSERT_TRUE(waitForLine("zolthttpd", "serving on pid", 5000));
    const pid_t supervisor = onlyProcessNamed("rozadezod");
    const pid_t daemon = onlyProcessNamed("zolthttpd");
    ASSERT_GT(supervisor, 0);
    ASSERT_GT(daemon, 0);

    for (const char* word : {"zolthttpd", "ZoltHttpd"}) {
        SCOPED_TRACE(word);
        const ProcessResult result = reload(word);
        EXPECT_EQ(result.describe(), "exited with status 0") << result.err;
        EXPECT_EQ(result.out + result.err, "");
        EXPECT_TRUE(waitForLine("zolthttpd", "received signal 1", 5000)) << "the daemon got no SIGHUP";
    }
    // Nothing ended or was started again.
    EXPECT_FALSE(waitForLine("rozadezod", "zolthttpd(", 1000));
    EXPECT_EQ(onlyProcessNamed("rozadezod"), supervisor);
    EXPECT_EQ(onlyProcessNamed("zolthttpd"), daemon);
}

// Nothing to signal: status 3 with one line, and nothing is sent anywhere,
// neither to the daemon of a pid file without a supervisor nor to the pid of
// a lock file that another user could have written.
TEST_F(ReloadCommandTest, NothingTrustedToSignal) {
    SANDBOX_OR_SKIP();
    // A daemon without a supervisor: the pid file is no way to the daemon.
    ChildProcess daemon([] {
        if (!holdPidFile(zolthttpd.pidFile))
            return 98;
        signal(SIGHUP, SIG_DFL);
        (void)!write(STDOUT_FILENO, "R", 1);
        pause();
        return 0;
    });
    ASSERT_TRUE(pollUntil([&] { return daemon.out() == "R"; }, 5000)) << "the pid file is not held";
    const std::string lock = zolthttpd.supervisorLock;
    const std::string notRunning = "zolthttpd is not running\n";
    const std::string untrusted =
        "Error trusting " + lock + ": held by a process whose pid cannot be trusted\n";
    const struct {
        const char* situation;
        mode_t lockMode; // 0: no lock file; else the mode of a held one
        std::string err;
    } cases[] = {
        {"no lock file", 0, notRunning},
        {"a lock file nobody holds", 0644, notRunning},
        {"a held lock file others may write", 0666, untrusted},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.situation);
        unlink(lock.c_str());
        std::optional<LockedPidFile> held;
        if (row.lockMode != 0) {
            // Names the daemon: a SIGHUP sent to it would end it.
            held.emplace(lock, daemon.pid());
            ASSERT_TRUE(held->isLocked());
            ASSERT_EQ(chmod(lock.c_str(), row.lockMode), 0);
            if (row.err == notRunning)
                held->release();
        }
        const ProcessResult result = reload("zolthttpd");
        EXPECT_EQ(result.describe(), "exited with status 3");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, row.err);
        EXPECT_TRUE(Sandbox::processIsAlive(daemon.pid())) << "the daemon got the SIGHUP";
    }
}

} // namespace
