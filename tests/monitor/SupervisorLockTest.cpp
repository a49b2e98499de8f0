// One supervisor per daemon: "rozadezod --start" run in the sandbox the ways
// that overlap in practice (init scripts side by side, a start during the
// restart pause, an init script's restart) leaves one supervisor behind, and
// a stop then ends everything for good.

#include "MonitorTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>

using namespace monitortest;

namespace {

const std::string monitorPath = Sandbox::programPath("rozadezod");

ProcessOptions monitorOptions(std::vector<std::string> arguments, const std::string& plan = "serve") {
    return ProcessOptions{std::move(arguments), {"ZOLT_EXAMPLE_PLAN=" + plan}};
}

class SupervisorLockTest : public StartedProcessesTest {
protected:
    // One supervisor and one daemon of it run.
    static bool oneSupervisorWithItsDaemon() {
        pid_t supervisor = onlyProcessNamed("rozadezod");
        pid_t daemon = onlyProcessNamed("zolthttpd");
        return supervisor > 0 && daemon > 0 && Sandbox::parentOf(daemon) == supervisor;
    }

    // --stop succeeds, and with the daemon the supervisor is gone too: none
    // is left that could bring the daemon back.
    static void stopForGood() {
        ProcessResult stopped = runProgram(monitorPath, ProcessOptions{{"--stop", "zolthttpd"}}, 10000);
        EXPECT_EQ(stopped.describe(), "exited with status 0") << stopped.err;
        EXPECT_TRUE(pollUntil(
            [] {
                return Sandbox::processesNamed("rozadezod").empty() &&
                       Sandbox::processesNamed("zolthttpd").empty();
            },
            3000))
            << "left running: " << Sandbox::processesNamed("rozadezod").size() << " supervisors, "
            << Sandbox::processesNamed("zolthttpd").size() << " daemons";
    }

    static int daemonStarts(const std::vector<LogLine>& lines) {
        int starts = 0;
        for (const LogLine& line : lines)
            starts += line.identity == "zolthttpd" && line.text.rfind("serving on pid", 0) == 0;
        return starts;
    }
};

TEST_F(SupervisorLockTest, ConcurrentStartsLeaveOneSupervisor) {
    SANDBOX_OR_SKIP();
    std::vector<std::unique_ptr<ChildProcess>> starts;
    for (int i = 0; i < 20; i++)
        starts.push_back(
            std::make_unique<ChildProcess>(monitorPath, monitorOptions({"--start", "zolthttpd"})));
    for (std::unique_ptr<ChildProcess>& start : starts) {
        ProcessResult result = start->finish(10000);
        EXPECT_EQ(result.describe(), "exited with status 0") << result.err;
    }
    EXPECT_TRUE(pollUntil(oneSupervisorWithItsDaemon, 3000))
        << Sandbox::processesNamed("rozadezod").size() << " supervisors";
    EXPECT_EQ(daemonStarts(linesUntilMarker()), 1);
    EXPECT_TRUE(oneSupervisorWithItsDaemon());
    // The monitor's own file, which no other user may take.
    struct stat lockFile {};
    ASSERT_EQ(stat("/run/rozadezod-zolthttpd.lock", &lockFile), 0);
    EXPECT_EQ(lockFile.st_mode & 07777, 0600u);
    EXPECT_EQ(lockFile.st_uid, 0u);
    // Its text names the supervisor, for an init system's pid file.
    EXPECT_EQ(readFile("/run/rozadezod-zolthttpd.lock").value_or("(none)"),
              std::to_string(onlyProcessNamed("rozadezod")) + "\n");
    stopForGood();
}

// A start by a user who cannot make the lock file fails, and says why.
TEST_F(SupervisorLockTest, LockFileThatCannotBeMadeFailsTheStart) {
    SANDBOX_OR_SKIP();
    ProcessResult result = runProgram(monitorPath, monitorOptions({"--start", "zolthttpd"}).asNobody());
    EXPECT_EQ(result.describe(), "exited with status 3");
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(
        briefLinesOf(linesUntilMarker(), "rozadezod"),
        std::vector<std::string>{"<27>rozadezod: error opening /var/run/rozadezod-zolthttpd.lock: Error "
                                 "opening /var/run/rozadezod-zolthttpd.lock, status = EACCES"});
    EXPECT_TRUE(Sandbox::processesNamed("zolthttpd").empty());
}

TEST_F(SupervisorLockTest, StartDuringTheRestartPauseStartsNothing) {
    SANDBOX_OR_SKIP();
    ProcessResult first =
        runProgram(monitorPath, monitorOptions({"--start", "zolthttpd"}, "crash:11@200,serve"));
    ASSERT_EQ(first.describe(), "exited with status 0") << first.err;
    pid_t supervisor = onlyProcessNamed("rozadezod");
    ASSERT_GT(supervisor, 0);
    ASSERT_TRUE(waitForLine("rozadezod", "zolthttpd(", 5000)) << "no crash";
    // The supervisor now pauses for five seconds, holding no pid-file lock.
    ProcessResult second = runProgram(monitorPath, monitorOptions({"--start", "zolthttpd"}));
    EXPECT_EQ(second.describe(), "exited with status 0") << second.err;
    EXPECT_EQ(second.out + second.err, "");
    std::vector<LogLine> lines = linesUntilMarker();
    EXPECT_EQ(lines.size(), 0u) << lines.front();
    EXPECT_EQ(Sandbox::processesNamed("rozadezod"), std::vector<pid_t>{supervisor});
    EXPECT_TRUE(Sandbox::processesNamed("zolthttpd").empty()) << "a daemon came up within the pause";

    ASSERT_TRUE(waitForLine("zolthttpd", "serving on pid", 8000)) << "no restart";
    EXPECT_TRUE(oneSupervisorWithItsDaemon());
    stopForGood();
}

// The lock is the file at the path: one removed or replaced while its
// supervisor pauses (a cleaning job in /run, an administrator) lets a new
// start in, and the pausing supervisor then ends without starting anything.
TEST_F(SupervisorLockTest, LockFileRemovedOrReplacedInThePauseLeavesOneSupervisor) {
    SANDBOX_OR_SKIP();
    const char* const lockPath = "/run/rozadezod-zolthttpd.lock";
    const struct {
        const char* what;
        std::function<bool()> change;
    } cases[] = {
        {"removed", [lockPath] { return unlink(lockPath) == 0; }},
        {"replaced",
         [lockPath] {
             return writeFile("/run/lock.new", "", 0600) && rename("/run/lock.new", lockPath) == 0;
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        Sandbox::reset();
        ProcessResult first =
            runProgram(monitorPath, monitorOptions({"--start", "zolthttpd"}, "crash:11@200,serve"));
        ASSERT_EQ(first.describe(), "exited with status 0") << first.err;
        const pid_t pausing = onlyProcessNamed("rozadezod");
        ASSERT_GT(pausing, 0);
        ASSERT_TRUE(waitForLine("rozadezod", "zolthttpd(", 5000)) << "no crash";
        ASSERT_TRUE(row.change());
        ProcessResult second = runProgram(monitorPath, monitorOptions({"--start", "zolthttpd"}));
        EXPECT_EQ(second.describe(), "exited with status 0") << second.err;
        // The pausing supervisor finds another one holding the lock at the path.
        const int status = waitForAdopted(pausing, 8000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        EXPECT_TRUE(oneSupervisorWithItsDaemon())
            << Sandbox::processesNamed("rozadezod").size() << " supervisors, "
            << Sandbox::processesNamed("zolthttpd").size() << " daemons";
        EXPECT_EQ(daemonStarts(linesUntilMarker()), 1) << "after the crash, only the second start's daemon";
        stopForGood();
    }
}

// Run by root, the start takes no lock file that another user could hold or
// that is not the monitor's alone, and touches no file linked to it.
TEST_F(SupervisorLockTest, LockFileOthersCouldTouchIsRefused) {
    SANDBOX_OR_SKIP();
    const std::string lockPath = "/run/rozadezod-zolthttpd.lock";
    const struct {
        const char* what;
        std::function<bool()> make;
        const char* why;
        bool linked = false; // the lock path is a link to /run/precious
    } cases[] = {
        {"owned by nobody",
         [&] { return writeFile(lockPath, "", 0600) && chown(lockPath.c_str(), Sandbox::nobodyUid, 0) == 0; },
         "not owned by root"},
        {"mode 0644", [&] { return writeFile(lockPath, "") && chmod(lockPath.c_str(), 0644) == 0; },
         "open to group or others"},
        {"mode 0666", [&] { return writeFile(lockPath, "") && chmod(lockPath.c_str(), 0666) == 0; },
         "open to group or others"},
        {"hard link to another file",
         [&] {
             return writeFile("/run/precious", "keep me\n", 0600) &&
                    link("/run/precious", lockPath.c_str()) == 0;
         },
         "more than one link", true},
        {"FIFO", [&] { return mkfifo(lockPath.c_str(), 0600) == 0; }, "not a regular file"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        Sandbox::reset();
        ASSERT_TRUE(row.make());
        ProcessResult result = runProgram(monitorPath, monitorOptions({"--start", "zolthttpd"}));
        EXPECT_EQ(result.describe(), "exited with status 3");
        EXPECT_EQ(result.out + result.err, "");
        EXPECT_EQ(
            briefLinesOf(linesUntilMarker(), "rozadezod"),
            std::vector<std::string>{"<27>rozadezod: error trusting /var/run/rozadezod-zolthttpd.lock: " +
                                     std::string(row.why)});
        EXPECT_TRUE(Sandbox::processesNamed("zolthttpd").empty());
        EXPECT_TRUE(Sandbox::processesNamed("rozadezod").empty());
        if (row.linked) {
            EXPECT_EQ(readFile("/run/precious").value_or("(none)"), "keep me\n");
        }
    }
}

TEST_F(SupervisorLockTest, RestartsInARowKeepOneSupervisor) {
    SANDBOX_OR_SKIP();
    ProcessResult first = runProgram(monitorPath, monitorOptions({"--start", "zolthttpd"}));
    ASSERT_EQ(first.describe(), "exited with status 0") << first.err;
    ASSERT_TRUE(pollUntil(oneSupervisorWithItsDaemon, 3000));
    for (int restart = 0; restart < 10; restart++) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        ProcessResult stopped = runProgram(monitorPath, ProcessOptions{{"--stop", "zolthttpd"}}, 10000);
        EXPECT_EQ(stopped.describe(), "exited with status 0") << stopped.err;
        ProcessResult started = runProgram(monitorPath, monitorOptions({"--start", "zolthttpd"}));
        EXPECT_EQ(started.describe(), "exited with status 0") << started.err;
        ASSERT_TRUE(pollUntil(oneSupervisorWithItsDaemon, 3000))
            << Sandbox::processesNamed("rozadezod").size() << " supervisors, "
            << Sandbox::processesNamed("zolthttpd").size() << " daemons";
    }
    stopForGood();
}

} // namespace
