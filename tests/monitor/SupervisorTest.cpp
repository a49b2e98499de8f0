// Runs "rozadezod --start" in the sandbox with the example daemons and checks
// what the supervisor logged, how it restarted the daemon and how it ended.

#include "MonitorLog.h"
#include "MonitorTestSupport.h"
#include "QvmonTerminationHandler.h"
#include "lang/Throwable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <tuple>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace monitortest;

namespace {

// The room, in milliseconds, that a restart gets on top of the five-second pause. Tests use 5000 +
// 2500 = 7500 both as the longest wait for the next daemon and as the upper bound on the measured
// pause, so a change here moves both.
const int restartSlackMs = 2500;

// Tests share startZolthttpd, which runs a start to its end and leaves the supervisor and its
// daemon in the background, to be followed through their log lines. A test that expects the start
// to fail, or to leave no supervisor, calls runMonitor or runProgram itself, because the helper
// expects status 0 and one supervisor.
class SupervisorTest : public StartedProcessesTest {
protected:
    // Starts zolthttpd under the monitor and returns the supervisor's pid.
    pid_t startZolthttpd(const std::string& plan, std::vector<std::string> extraArguments = {},
                         std::vector<std::string> environment = {}) {
        std::vector<std::string> arguments{"--start", "zolthttpd"};
        // Extra arguments go behind the daemon's name: {"--debug"} gives "--start zolthttpd
        // --debug".
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        ProcessResult result = runMonitor(arguments, plan, environment);
        EXPECT_EQ(result.describe(), "exited with status 0") << result.err;
        pid_t supervisor = onlyProcessNamed("rozadezod");
        EXPECT_GT(supervisor, 0) << "no single supervisor runs";
        return supervisor;
    }
};

TEST_F(SupervisorTest, DieWithTheMonitorsHandlerLogsAndExitsWithTwo) {
    SANDBOX_OR_SKIP();
    ChildProcess child([] {
        QvmonTerminationHandler::install();
        monitorLog.Open("rozadezod");
        // To printf, the percent sign and what follows it would be a conversion. The expected line
        // below holds the text unchanged, so the message has to be logged as data, not as a
        // format. Were die to come back, the child would end with status 0 instead of 2.
        die(RuntimeException("disk on fire: 100% full"));
        return 0;
    });
    ProcessResult result = child.finish(10000);
    EXPECT_EQ(result.describe(), "exited with status 2");
    // The number in angle brackets is the syslog priority, facility times 8 plus severity: 27 = 3
    // * 8 + 3 is an error from a daemon, and the 30 in other tests, 3 * 8 + 6, is plain
    // information.
    EXPECT_EQ(briefLinesOf(linesUntilMarker(), "rozadezod"),
              (std::vector<std::string>{"<27>rozadezod: Fatal exception:",
                                        "<27>rozadezod: disk on fire: 100% full"}));
}

TEST_F(SupervisorTest, RunningDaemonMakesStartReturnZeroAndStartNothing) {
    SANDBOX_OR_SKIP();
    // The test process itself plays the running daemon by holding the locked pid file. No process
    // named zolthttpd exists beforehand, so finding one below would mean that the start had
    // launched it.
    LockedPidFile running("/run/zolthttp.pid", getpid());
    Clock::time_point start = Clock::now();
    ProcessResult result = runMonitor({"--start", "zolthttpd"}, "serve");
    EXPECT_EQ(result.describe(), "exited with status 0");
    // A bound for a loaded machine; that nothing was started is checked below.
    EXPECT_LT(millisecondsSince(start), 1500) << "the lock probe must not wait for the daemon";
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_TRUE(Sandbox::processesNamed("zolthttpd").empty());
    EXPECT_TRUE(Sandbox::processesNamed("rozadezod").empty());
    EXPECT_TRUE(linesUntilMarker().empty());
    EXPECT_FALSE(readFile("/run/rozadezod-zolthttpd.lock")) << "a running daemon needs no supervisor lock";
}

// Whoever holds the pid file's lock, in either mode, keeps the start from
// starting, whatever the file names: a daemon may lock its file before it
// forks, so the pid in it tells the start nothing.
TEST_F(SupervisorTest, AnyLockOnThePidFileMakesTheStartReturnZeroAtOnce) {
    SANDBOX_OR_SKIP();
    const pid_t nobodysPid = 999999;
    ASSERT_NE(kill(nobodysPid, 0), 0) << "a process has the pid meant to name nobody";
    const struct {
        const char* daemon;
        const char* pidFile;
        const char* lockFile;
        int mode;
    } cases[] = {
        {"ruvud", "/run/zolt.pid", "/run/rozadezod-ruvud.lock", LOCK_EX},
        {"ruvud", "/run/zolt.pid", "/run/rozadezod-ruvud.lock", LOCK_SH},
        {"zolthttpd", "/run/zolthttp.pid", "/run/rozadezod-zolthttpd.lock", LOCK_EX},
        {"zolthttpd", "/run/zolthttp.pid", "/run/rozadezod-zolthttpd.lock", LOCK_SH},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.daemon) + (row.mode == LOCK_SH ? ", shared lock" : ", exclusive lock"));
        Sandbox::reset();
        ASSERT_TRUE(writePidFile(row.pidFile, nobodysPid));
        const int held = open(row.pidFile, O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, row.mode | LOCK_NB), 0);
        const Clock::time_point start = Clock::now();
        const ProcessResult result = runMonitor({"--start", row.daemon}, "serve", {}, 10000);
        const long long elapsed = millisecondsSince(start);
        close(held);
        EXPECT_EQ(result.describe(), "exited with status 0");
        // A bound for a loaded machine; that nothing was started is checked below.
        EXPECT_LT(elapsed, 1500) << "the start must return at once";
        EXPECT_EQ(result.out + result.err, "");
        EXPECT_TRUE(Sandbox::processesNamed(row.daemon).empty());
        EXPECT_TRUE(Sandbox::processesNamed("rozadezod").empty());
        EXPECT_EQ(briefLinesOf(linesUntilMarker(), "rozadezod"), std::vector<std::string>{});
        EXPECT_FALSE(readFile(row.lockFile)) << "a running daemon needs no supervisor lock";
    }
}

TEST_F(SupervisorTest, MissingPidFileDoesNotPreventTheStart) {
    SANDBOX_OR_SKIP();
    // Unlike the test above, this one makes no pid file, and the start has to take that as "no
    // daemon runs" rather than as an error.
    startZolthttpd("serve");
    ASSERT_TRUE(waitForLine("zolthttpd", "serving on pid", 5000));
    EXPECT_EQ(Sandbox::processesNamed("zolthttpd").size(), 1u);
}

TEST_F(SupervisorTest, ExitStatusOneIsLoggedAndRestartedFiveSecondsLater) {
    SANDBOX_OR_SKIP();
    // The parts of the plan go to successive daemons: the first ends with status 1, the one
    // started after it serves.
    pid_t supervisor = startZolthttpd("exit:1@300,serve");
    std::optional<LogLine> first = waitForLine("zolthttpd", "serving on pid", 5000);
    ASSERT_TRUE(first);
    std::optional<LogLine> exiting = waitForLine("zolthttpd", "exiting with status 1", 5000);
    ASSERT_TRUE(exiting);
    std::optional<LogLine> exited = waitForLine("rozadezod", "zolthttpd(", 5000);
    ASSERT_TRUE(exited);
    // The pid expected in the supervisor's line is the one under which the daemon logged, so the
    // two accounts of who ended must agree.
    EXPECT_EQ(exited->brief(),
              "<30>rozadezod: " + daemonEndText("zolthttpd", first->pid, "exited, status", 1));
    std::optional<LogLine> second = waitForLine("zolthttpd", "serving on pid", 5000 + restartSlackMs);
    ASSERT_TRUE(second) << "no restart";
    // From the daemon's own stamps: when it ended and when the next one came up.
    long long pause = stampOf(*second) - stampOf(*exiting);
    // The first stamp is taken before the daemon is gone and the second after its successor is up,
    // so the whole pause lies between them and the lower bound needs no tolerance. Stamps of 1300
    // and 6350, for example, give 5050, which passes.
    EXPECT_GE(pause, 5000);
    EXPECT_LE(pause, 5000 + restartSlackMs);
    EXPECT_NE(second->pid, first->pid);
    EXPECT_TRUE(Sandbox::processIsAlive(supervisor));
}

TEST_F(SupervisorTest, FinalEndsPassTheirStatusOnAndLogOnlyInDebugMode) {
    SANDBOX_OR_SKIP();
    const struct {
        const char* plan;
        bool debug;
        int status;
        std::vector<std::string> debugLines; // the daemon's pid goes behind the '('
    } cases[] = {
        {"exit:0@0", false, 0, {}},
        {"exit:2@0", false, 2, {}},
        {"crash:9@0", false, 3, {}},
        {"exit:0@0", true, 0, {"exited, status = 0"}},
        {"crash:9@0", true, 3, {"killed, signal = 9"}},
    };
    // Exit statuses 0 and 2 are passed on as they are, and death by signal 9 becomes 3. Rows that
    // share a plan show that --debug changes the log and not the status: "crash:9@0" gives 3
    // either way.
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.plan) + (row.debug ? " --debug" : ""));
        // The fixture is set up once for the whole table, so each row has to reset the sandbox
        // itself.
        Sandbox::reset();
        std::vector<std::string> arguments{"--start", "zolthttpd"};
        if (row.debug)
            arguments.push_back("--debug");
        ProcessResult result = runMonitor(arguments, row.plan);
        EXPECT_EQ(result.describe(), "exited with status " + std::to_string(row.status));
        std::vector<LogLine> lines = linesUntilMarker();
        std::vector<std::string> ends;
        // Keeps what follows the pid, which differs from run to run: "zolthttpd(1234) exited,
        // status = 0" becomes "exited, status = 0".
        for (const LogLine& line : lines)
            if (line.identity == "rozadezod" && line.text.rfind("zolthttpd(", 0) == 0)
                ends.push_back(line.text.substr(line.text.find(") ") + 2));
        EXPECT_EQ(ends, row.debugLines);
        // Without --debug the monitor may log nothing at all. With it there are other lines too,
        // so there only the ends are compared.
        if (!row.debug) {
            EXPECT_TRUE(briefLinesOf(lines, "rozadezod").empty());
        }
        EXPECT_TRUE(Sandbox::processesNamed("rozadezod").empty());
    }
}

TEST_F(SupervisorTest, SegmentationFaultIsLoggedAndRestarted) {
    SANDBOX_OR_SKIP();
    // Signal 11 leads to a restart, whereas signal 9 in the table above ends the supervisor.
    startZolthttpd("crash:11@300,serve");
    std::optional<LogLine> first = waitForLine("zolthttpd", "serving on pid", 5000);
    ASSERT_TRUE(first);
    std::optional<LogLine> killed = waitForLine("rozadezod", "zolthttpd(", 5000);
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->brief(),
              "<30>rozadezod: " + daemonEndText("zolthttpd", first->pid, "killed, signal", 11));
    EXPECT_TRUE(waitForLine("zolthttpd", "serving on pid", 5000 + restartSlackMs)) << "no restart";
}

TEST_F(SupervisorTest, SignalsToTheSupervisorReachTheDaemon) {
    SANDBOX_OR_SKIP();
    pid_t supervisor = startZolthttpd("serve");
    ASSERT_TRUE(waitForLine("zolthttpd", "serving on pid", 5000));
    // The signals go to the supervisor but the awaited lines come from the daemon, so each line
    // shows that a signal was passed on. Waiting for one line before sending the next signal keeps
    // them in order.
    ASSERT_EQ(kill(supervisor, SIGHUP), 0);
    EXPECT_TRUE(waitForLine("zolthttpd", "received signal 1", 5000));
    ASSERT_EQ(kill(supervisor, SIGUSR1), 0);
    EXPECT_TRUE(waitForLine("zolthttpd", "received signal 10", 5000));
    EXPECT_TRUE(Sandbox::processIsAlive(supervisor));

    ASSERT_EQ(kill(supervisor, SIGTERM), 0);
    EXPECT_TRUE(waitForLine("zolthttpd", "stopping on signal 15", 5000));
    // The daemon ended with status 0, so the supervisor ends with 0 too.
    int status = waitForAdopted(supervisor, 5000);
    // WEXITSTATUS has a meaning only if WIFEXITED holds, so both are checked, and a supervisor
    // killed by a signal fails here as well.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

TEST_F(SupervisorTest, DebugModeLogsACycleInOrder) {
    SANDBOX_OR_SKIP();
    startZolthttpd("exit:1@300,serve", {"--debug"});
    std::vector<LogLine> lines;
    // Both waits add the lines they read on the way to the same vector, which is what allows the
    // order of the whole cycle to be checked afterwards.
    std::optional<LogLine> daemon = waitForLine("zolthttpd", "serving on pid", 5000, &lines);
    ASSERT_TRUE(daemon);
    std::optional<LogLine> restarting = waitForLine("rozadezod", "restarting", 5000, &lines);
    ASSERT_TRUE(restarting);
    EXPECT_EQ(restarting->brief(), "<30>rozadezod: restarting zolthttpd in 5 seconds");
    std::vector<std::string> monitor = briefLinesOf(lines, "rozadezod");
    // The iterators below reach begin() + 2, which is valid only with at least two lines, so a log
    // that is too short has to stop the test here.
    ASSERT_GE(monitor.size(), 4u);
    std::string pid = std::to_string(daemon->pid);
    std::string executing = "<30>rozadezod: executing " + Sandbox::programPath("zolthttpd");
    std::string started = "<30>rozadezod: zolthttpd started on pid " + pid;
    // The daemon child and the supervisor log the first two lines concurrently.
    std::vector<std::string> firstTwo(monitor.begin(), monitor.begin() + 2);
    EXPECT_TRUE((firstTwo == std::vector<std::string>{executing, started}) ||
                (firstTwo == std::vector<std::string>{started, executing}))
        << firstTwo[0] << " / " << firstTwo[1];
    // These two are the only lines left: the one about restarting is the match that the second
    // wait returned, and it is not in the vector.
    EXPECT_EQ(std::vector<std::string>(monitor.begin() + 2, monitor.end()),
              (std::vector<std::string>{"<30>rozadezod: zolthttpd(" + pid + ") exited, status = 1",
                                        "<30>rozadezod: waiting on pid file..."}));
}

// With no daemon to forward it to, SIGTERM or SIGINT ends the supervisor in
// its pause, debug mode or not.
class StopSignalInThePauseTest : public SupervisorTest,
                                 public testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(StopSignalInThePauseTest, EndsTheSupervisorWithZeroAndStartsNothing) {
    SANDBOX_OR_SKIP();
    const auto [signal, debug] = GetParam();
    pid_t supervisor =
        startZolthttpd("exit:1@0", debug ? std::vector<std::string>{"--debug"} : std::vector<std::string>{});
    ASSERT_TRUE(waitForLine("rozadezod", "zolthttpd(", 5000)) << "the daemon did not end";
    ASSERT_EQ(kill(supervisor, signal), 0);
    int status = waitForAdopted(supervisor, 2000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    std::optional<LogLine> stopped = waitForLine("rozadezod", "zolthttpd stopped", 2000);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->brief(), "<30>rozadezod: zolthttpd stopped while waiting to restart");
    EXPECT_FALSE(waitForLine("zolthttpd", "serving on pid", 7000)) << "a daemon was started";
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalInThePauseTest,
                         testing::Combine(testing::Values(SIGTERM, SIGINT), testing::Bool()));

// The first line of the supervisor's lock file is its pid at every moment,
// through a restart, for an init system that tracks it by that file.
TEST_F(SupervisorTest, LockFileNamesTheSupervisorThroughARestart) {
    SANDBOX_OR_SKIP();
    pid_t supervisor = startZolthttpd("exit:1@300,serve");
    const std::string expected = std::to_string(supervisor);
    int reads = 0;
    std::optional<LogLine> restarted;
    Clock::time_point start = Clock::now();
    while (!restarted && millisecondsSince(start) < 5000 + 2 * restartSlackMs) {
        std::string text = readFile("/run/rozadezod-zolthttpd.lock").value_or("");
        ASSERT_EQ(text.substr(0, text.find('\n')), expected) << "after " << reads << " reads";
        ++reads;
        // Two daemons' lines: the first start's and the restart's.
        for (LogLine& line : SysLogReceiver::drain())
            if (line.identity == "zolthttpd" && line.text.find("(serve)") != std::string::npos)
                restarted = line;
    }
    EXPECT_TRUE(restarted) << "no restart";
}

// A signal for the daemon that reaches the supervisor while it waits for the
// pid-file lock neither ends that wait nor is reported as a failure of it.
class PidFileWaitSignalTest : public SupervisorTest, public testing::WithParamInterface<int> {};

TEST_P(PidFileWaitSignalTest, LeavesTheWaitAndThePauseAsTheyAre) {
    SANDBOX_OR_SKIP();
    // The first daemon comes up slowly; the test takes the pid-file lock
    // before it does, so it fails to take it and exits with status 1, and
    // the supervisor waits for the test to let go.
    pid_t supervisor = startZolthttpd("slow:2000,serve", {"--debug"});
    // Held by pointer so that the lock can be let go in the middle of the test, with reset(),
    // instead of at the end of the scope.
    auto holder = std::make_unique<LockedPidFile>("/run/zolthttp.pid", getpid());
    ASSERT_TRUE(waitForLine("zolthttpd", "error locking pid file", 5000));
    // The signals may go out only after this line; earlier ones would reach the supervisor before
    // it had come to the wait under test.
    ASSERT_TRUE(waitForLine("rozadezod", "waiting on pid file...", 5000));
    std::vector<LogLine> lines;
    // Standard signals do not queue: one sent while the same signal is still pending is lost.
    // Reading the log after each one spreads the five out.
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(kill(supervisor, GetParam()), 0);
        std::vector<LogLine> more = linesUntilMarker();
        lines.insert(lines.end(), more.begin(), more.end());
    }
    holder.reset();
    const long long releasedAt = monotonicNow();
    std::optional<LogLine> serving =
        waitForLine("zolthttpd", "serving on pid", 5000 + restartSlackMs, &lines);
    ASSERT_TRUE(serving) << "no restart";
    // The vector covers both the time of the signals and the time after the release, because the
    // wait for the restart added its lines to it.
    for (const LogLine& line : lines)
        EXPECT_EQ(line.text.find("error opening"), std::string::npos) << line.raw;
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const LogLine& line) { return line.text.rfind("restarting zolthttpd", 0) == 0; }),
        1);
    const long long pause = stampOf(*serving) - releasedAt;
    // The clock is read just after the lock is let go, so the measured pause may fall a little
    // short of the real one. That is why the bound is 4900 and not 5000.
    EXPECT_GE(pause, 4900);
    EXPECT_LE(pause, 5000 + restartSlackMs);
}

// Each signal becomes a test of its own, with its own supervisor, and GetParam() gives its number.
INSTANTIATE_TEST_SUITE_P(Signals, PidFileWaitSignalTest, testing::Values(SIGHUP, SIGUSR1));

// Whatever state the caller leaves behind, the daemon starts clean.
TEST_F(SupervisorTest, CallerWithSigtermBlockedStillGetsAStoppableDaemon) {
    SANDBOX_OR_SKIP();
    std::string monitor = Sandbox::programPath("rozadezod");
    ChildProcess caller([&monitor] {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        // A blocked signal stays blocked across fork and execve, and an ignored one stays ignored.
        // If the monitor passed the mask on, the SIGTERM of the stop below would stay pending in
        // the daemon and never end it.
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
        signal(SIGHUP, SIG_IGN);
        char* const arguments[] = {const_cast<char*>(monitor.c_str()), const_cast<char*>("--start"),
                                   const_cast<char*>("zolthttpd"), nullptr};
        // execve replaces the whole environment, so the plan is the only variable the monitor
        // gets.
        char* const environment[] = {const_cast<char*>("ZOLT_EXAMPLE_PLAN=serve"), nullptr};
        execve(monitor.c_str(), arguments, environment);
        return 127;
    });
    ASSERT_EQ(caller.finish(10000).describe(), "exited with status 0");
    ASSERT_TRUE(waitForLine("zolthttpd", "serving on pid", 5000));
    // A stop that runs out of time ends with status 3, so status 0 within these three seconds
    // means that the SIGTERM took effect.
    ProcessResult stopped =
        runProgram(monitor, ProcessOptions{{"--stop", "--timeout", "3", "zolthttpd"}}, 10000);
    EXPECT_EQ(stopped.describe(), "exited with status 0");
    EXPECT_TRUE(waitForLine("zolthttpd", "stopping on signal 15", 3000));
    EXPECT_TRUE(pollUntil([] { return Sandbox::processesNamed("rozadezod").empty(); }, 3000));
}

// Runs monitor --start daemon, as a process of a caller that ignores SIGCHLD
// (a SIG_IGN that execv keeps), and gives the start's outcome.
ProcessResult startIgnoringSigchld(const std::string& monitor, const char* daemon, const char* plan) {
    ChildProcess caller([&monitor, daemon, plan] {
        signal(SIGCHLD, SIG_IGN);
        const std::string planVariable = std::string("ZOLT_EXAMPLE_PLAN=") + plan;
        char* const arguments[] = {const_cast<char*>(monitor.c_str()), const_cast<char*>("--start"),
                                   const_cast<char*>(daemon), nullptr};
        char* const environment[] = {const_cast<char*>(planVariable.c_str()), nullptr};
        execve(monitor.c_str(), arguments, environment);
        return 127;
    });
    return caller.finish(20000);
}

// The caller's ignored SIGCHLD would have the kernel reap the supervisor and
// the daemon before anybody could learn how they ended.
TEST_F(SupervisorTest, CallerIgnoringSigchldKeepsTheSupervision) {
    SANDBOX_OR_SKIP();
    ASSERT_EQ(
        startIgnoringSigchld(Sandbox::programPath("rozadezod"), "zolthttpd", "crash:11@300,serve").describe(),
        "exited with status 0");
    std::optional<LogLine> first = waitForLine("zolthttpd", "serving on pid", 5000);
    ASSERT_TRUE(first);
    std::vector<LogLine> lines;
    std::optional<LogLine> second = waitForLine("zolthttpd", "serving on pid", 5000 + restartSlackMs, &lines);
    EXPECT_TRUE(second) << "no restart";
    EXPECT_EQ(briefLinesOf(lines, "rozadezod"),
              std::vector<std::string>{"<30>rozadezod: " +
                                       daemonEndText("zolthttpd", first->pid, "killed, signal", 11)});

    Sandbox::reset();
    ProcessResult missing = startIgnoringSigchld(copyMonitorWithoutDaemons(), "zolthttpd", "serve");
    EXPECT_EQ(missing.describe(), "exited with status 2");
}

TEST_F(SupervisorTest, CallerWithTheStandardDescriptorsClosedGivesTheDaemonDevNull) {
    SANDBOX_OR_SKIP();
    std::string monitor = Sandbox::programPath("rozadezod");
    ChildProcess caller([&monitor] {
        char* const arguments[] = {const_cast<char*>(monitor.c_str()), const_cast<char*>("--start"),
                                   const_cast<char*>("zolthttpd"), nullptr};
        char* const environment[] = {const_cast<char*>("ZOLT_EXAMPLE_PLAN=serve"), nullptr};
        // A newly opened file gets the lowest free number. With 0 to 2 closed, the monitor's own
        // files could land there and be handed to the daemon as its standard descriptors.
        close(0);
        close(1);
        close(2);
        execve(monitor.c_str(), arguments, environment);
        return 127;
    });
    ASSERT_EQ(caller.finish(10000).describe(), "exited with status 0");
    std::optional<LogLine> serving = waitForLine("zolthttpd", "serving on pid", 5000);
    ASSERT_TRUE(serving);
    for (int descriptor = 0; descriptor <= 2; descriptor++) {
        char target[256] = {};
        std::string link = "/proc/" + std::to_string(serving->pid) + "/fd/" + std::to_string(descriptor);
        // readlink adds no terminating zero and returns the length, or -1 on failure. A failure
        // becomes an empty string here, which fails the comparison.
        ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        EXPECT_EQ(std::string(target, length > 0 ? length : 0), "/dev/null") << "descriptor " << descriptor;
    }
}

TEST_F(SupervisorTest, DaemonInheritsOnlyTheStandardDescriptors) {
    SANDBOX_OR_SKIP();
    // The shell leaves descriptor 7 open for the monitor; debug mode makes
    // the supervisor hold its system-log socket as well.
    std::string command =
        "exec 7</dev/null; exec " + Sandbox::programPath("rozadezod") + " --start --debug zolthttpd";
    // Through exec the monitor takes the place of the shell and keeps its open descriptors, so the
    // status that comes back is the monitor's own.
    ProcessResult result =
        runProgram("/bin/sh", ProcessOptions{{"-c", command}, {"ZOLT_EXAMPLE_PLAN=serve"}});
    EXPECT_EQ(result.describe(), "exited with status 0") << result.err;
    std::optional<LogLine> inherited = waitForLine("zolthttpd", "inherited descriptors:", 5000);
    ASSERT_TRUE(inherited);
    // The daemon itself reports what it found open; an inherited descriptor 7 or log socket would
    // lengthen the list.
    EXPECT_EQ(withoutStamp(inherited->text), "inherited descriptors: 0 1 2");
}

TEST_F(SupervisorTest, DaemonThatCannotBeExecutedFailsTheStartWithTwo) {
    SANDBOX_OR_SKIP();
    ProcessResult result = runProgram(copyMonitorWithoutDaemons(), ProcessOptions{{"--start", "zolthttpd"}});
    EXPECT_EQ(result.describe(), "exited with status 2");
    // The log keeps its two lines; standard error names what is missing.
    EXPECT_EQ(result.err,
              "/run/lonely/zolthttpd is missing: rozadezod runs the Zolterra mail server's daemons, "
              "installed beside it\n");
    EXPECT_EQ(briefLinesOf(linesUntilMarker(), "rozadezod"),
              (std::vector<std::string>{"<27>rozadezod: Fatal exception (RuntimeException):",
                                        "<27>rozadezod: error executing, status = ENOENT"}));
}

TEST_F(SupervisorTest, DaemonPathComesFromTheMonitorsOwnPath) {
    SANDBOX_OR_SKIP();
    const std::string binDirectory = Sandbox::programPath("");
    const struct {
        const char* what;
        std::string argv0;
        std::string directory;
        std::string daemon;
        int status;
        std::string executing;
    } cases[] = {
        {"the monitor's directory", Sandbox::programPath("rozadezod"), "/run", "zolthttpd", 0,
         Sandbox::programPath("zolthttpd")},
        {"the name as typed", Sandbox::programPath("rozadezod"), "/run", "ZoltHttpd", 2,
         Sandbox::programPath("ZoltHttpd")},
        // As found on the search path: the daemon beside the executable,
        // never one of the same name in the current directory.
        {"a bare name in the monitor's directory", "rozadezod", binDirectory, "zolthttpd", 0,
         Sandbox::programPath("zolthttpd")},
        {"a bare name elsewhere", "rozadezod", "/run/trap", "zolthttpd", 0,
         Sandbox::programPath("zolthttpd")},
    };
    // Daemon names are matched without regard to case, but the path keeps the name as typed. File
    // names are case-sensitive, so "ZoltHttpd" is accepted, finds no file and ends with status 2.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        Sandbox::reset();
        // A decoy with the daemon's name. In the last row it lies in the current directory, where
        // a path built from the bare argv[0] alone would lead, and it leaves a file behind if it
        // is run.
        ASSERT_TRUE(writeFile("/run/trap/zolthttpd", "#!/bin/sh\necho ran >/run/trap/ran\n", 0755));
        // The line about executing is logged only in debug mode, so every row needs --debug.
        ProcessOptions options{{"--start", "--debug", row.daemon}, {"ZOLT_EXAMPLE_PLAN=serve"}};
        // The same executable runs in every row; only the name it is told in argv[0] and its
        // current directory change.
        options.argv0 = row.argv0;
        options.directory = row.directory;
        ProcessResult result = runProgram(Sandbox::programPath("rozadezod"), options);
        EXPECT_EQ(result.describe(), "exited with status " + std::to_string(row.status)) << result.err;
        // The line is written before the exec is tried, so the row whose daemon does not exist has
        // one too.
        std::optional<LogLine> executing = waitForLine("rozadezod", "executing ", 3000);
        ASSERT_TRUE(executing);
        EXPECT_EQ(executing->text, "executing " + row.executing);
        EXPECT_FALSE(readFile("/run/trap/ran")) << "the file in the current directory ran";
    }
}

TEST_F(SupervisorTest, DaemonForkFailureIsFatal) {
    SANDBOX_OR_SKIP();
    // As a user of its own, with room for the first process and the
    // supervisor only; no other test runs processes as this user.
    std::string monitor = Sandbox::programPath("rozadezod");
    ProcessOptions options;
    options.uid = 54321;
    options.gid = 54321;
    // An ordinary user cannot create the lock file in /run. Without this the start would fail with
    // status 3 on opening it, before it came to fork the daemon.
    handOverSupervisorLock("/run/rozadezod-zolthttpd.lock", 54321, 54321);
    ChildProcess child(
        [&monitor] {
            // The limit counts all processes of the user, not just this one's children, and it
            // survives execve. The first process and the supervisor make two, so forking the
            // daemon would be the third and fails with EAGAIN. Root is not bound by it, hence the
            // separate user.
            rlimit processes{2, 2};
            setrlimit(RLIMIT_NPROC, &processes);
            // The leak checker of a sanitizer build needs a thread at exit.
            char* const arguments[] = {const_cast<char*>(monitor.c_str()), const_cast<char*>("--start"),
                                       const_cast<char*>("zolthttpd"), nullptr};
            char* const environment[] = {const_cast<char*>("ASAN_OPTIONS=detect_leaks=0"), nullptr};
            execve(monitor.c_str(), arguments, environment);
            return 127;
        },
        options);
    ProcessResult result = child.finish(10000);
    EXPECT_EQ(result.describe(), "exited with status 2");
    EXPECT_EQ(briefLinesOf(linesUntilMarker(), "rozadezod"),
              (std::vector<std::string>{"<27>rozadezod: Fatal exception (RuntimeException):",
                                        "<27>rozadezod: error forking, status = EAGAIN"}));
}

// On a /run with no free blocks the lock file can be made but the supervisor's
// pid cannot be written into it: a supervisor that the stop could not find
// must not be left running.
TEST_F(SupervisorTest, PidThatCannotBeRecordedFailsTheStartAndLeavesNothing) {
    SANDBOX_OR_SKIP();
    const std::string monitor = Sandbox::programPath("rozadezod");
    ChildProcess caller([&monitor] {
        // A /var/run of its own, one page in size and full, with the programs
        // still in their place in it.
        const std::string directory = Sandbox::programPath("");
        if (unshare(CLONE_NEWNS) != 0)
            return 98;
        const std::string programs =
            "/proc/self/fd/" + std::to_string(open(directory.c_str(), O_PATH | O_CLOEXEC));
        if (mount("tmpfs", "/var/run", "tmpfs", 0, "size=4k,mode=0755") != 0 ||
            mkdir(directory.c_str(), 0755) != 0 ||
            mount(programs.c_str(), directory.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            return 98;
        const int filler = open("/var/run/filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const std::string block(4096, 'x');
        while (filler >= 0 && write(filler, block.data(), block.size()) > 0) {
        }
        if (filler < 0 || errno != ENOSPC)
            return 99;
        char* const arguments[] = {const_cast<char*>(monitor.c_str()), const_cast<char*>("--start"),
                                   const_cast<char*>("zolthttpd"), nullptr};
        char* const environment[] = {const_cast<char*>("ZOLT_EXAMPLE_PLAN=crash:11@0"), nullptr};
        execve(monitor.c_str(), arguments, environment);
        return 127;
    });
    const ProcessResult result = caller.finish(20000);
    const std::string failure =
        "error recording the supervisor's pid in /var/run/rozadezod-zolthttpd.lock, status = ENOSPC";
    EXPECT_EQ(result.describe(), "exited with status 3");
    EXPECT_EQ(result.err, failure + "\n");
    EXPECT_TRUE(Sandbox::processesNamed("rozadezod").empty()) << "a supervisor is left";
    EXPECT_TRUE(Sandbox::processesNamed("zolthttpd").empty()) << "a daemon was started";
    const std::vector<LogLine> lines = linesUntilMarker();
    EXPECT_EQ(briefLinesOf(lines, "rozadezod"), std::vector<std::string>{"<28>rozadezod: " + failure});
    EXPECT_TRUE(briefLinesOf(lines, "zolthttpd").empty());
}

TEST_F(SupervisorTest, RemovedPidFileIsReportedAndTheRestartStillHappens) {
    SANDBOX_OR_SKIP();
    startZolthttpd("exit:1@1000,serve");
    ASSERT_TRUE(waitForLine("zolthttpd", "serving on pid", 5000));
    // The daemon keeps running with its file open, but the name is gone, so the supervisor finds
    // nothing to open when the daemon ends.
    ASSERT_EQ(unlink("/run/zolthttp.pid"), 0);
    std::optional<LogLine> error = waitForLine("rozadezod", "error opening", 5000);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->priority, 27);
    // rfind with position 0 tests for a prefix. The monitor writes /var/run where the test uses
    // /run; in the sandbox both lead to the same file.
    EXPECT_EQ(error->text.rfind("error opening /var/run/zolthttp.pid: ", 0), 0u) << error->text;
    EXPECT_NE(error->text.find("status = ENOENT"), std::string::npos) << error->text;
    EXPECT_TRUE(waitForLine("zolthttpd", "serving on pid", 5000 + restartSlackMs)) << "no restart";
}

TEST_F(SupervisorTest, SignalStormAcrossRestartsHarmsNothing) {
    SANDBOX_OR_SKIP();
    pid_t supervisor = startZolthttpd("crash:11@400");
    std::vector<LogLine> lines;
    int ends = 0;
    Clock::time_point start = Clock::now();
    // Bursts of signals until the daemon has ended three times. A daemon hit
    // before its handlers exist dies of the signal; that is a crash too.
    while (ends < 3 && millisecondsSince(start) < 40000) {
        // SIGTERM would end the supervisor in its pause; SIGUSR1 is ignored there.
        for (int i = 0; i < 200; i++) {
            kill(supervisor, SIGHUP);
            kill(supervisor, SIGUSR1);
        }
        usleep(20000);
        for (LogLine& line : SysLogReceiver::drain()) {
            ends += line.identity == "rozadezod" && line.text.rfind("zolthttpd(", 0) == 0;
            lines.push_back(line);
        }
    }
    // One drain may bring more than one end.
    EXPECT_GE(ends, 3);
    EXPECT_TRUE(Sandbox::processIsAlive(supervisor));
    EXPECT_TRUE(pollUntil([&] { return zombieChildrenOf(supervisor) == 0; }, 2000));
    int reached = 0;
    for (const LogLine& line : lines) {
        EXPECT_EQ(line.text.find("error sending signal"), std::string::npos) << line.raw;
        bool diedOfTheStorm =
            line.identity == "rozadezod" && (line.text.find("killed, signal = 1") != std::string::npos ||
                                             line.text.find("killed, signal = 10") != std::string::npos);
        reached += diedOfTheStorm ||
                   (line.identity == "zolthttpd" && withoutStamp(line.text) == "received signal 1");
    }
    EXPECT_GT(reached, 0) << "the storm never reached a daemon";
}

} // namespace
