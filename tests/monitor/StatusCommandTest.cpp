// Runs "rozadezod --status" in the sandbox against pid files and supervisor
// locks the test arranges, and against a supervised example daemon through a
// restart, and compares its whole output and exit status.

#include "MonitorTestSupport.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace monitortest;

const std::string programPath = Sandbox::programPath("rozadezod");
const char* const needsWord = "rozadezod --status needs a daemon word: ruvud or zolthttpd\n";

// What a row leaves in place while the command runs: the locks it holds.
using Arrangement = std::vector<std::shared_ptr<LockedPidFile>>;

// A function, so that it fits the table's arrange column. Rows that only write files return it
// too, as they hold no lock.
Arrangement nothing() {
    return {};
}

// Shared pointers can be copied out of the braces that build an Arrangement. The lock object lives
// until the last copy is gone.
std::shared_ptr<LockedPidFile> locked(const std::string& path, pid_t pid) {
    return std::make_shared<LockedPidFile>(path, pid);
}

// A pid file that this process holds locked and open, naming it: live, as a
// running daemon's is.
std::shared_ptr<LockedPidFile> lockedBySelf(const std::string& path) {
    return locked(path, getpid());
}

// Things at the pid file's path that are no regular file.
Arrangement directoryForThePidFile() {
    makeDirectories("/run/zolt.pid");
    return nothing();
}

Arrangement fifoForThePidFile() {
    mkfifo("/run/zolt.pid", 0644);
    return nothing();
}

Arrangement deviceForThePidFile() {
    symlink("/dev/null", "/run/zolt.pid");
    return nothing();
}

const char* const noPidFileToOpen =
    "ruvud status is unknown: Error opening /var/run/zolt.pid, status = ENXIO\n";

class StatusCommandTest : public testing::Test {
protected:
    void SetUp() override {
        if (Sandbox::isActive())
            Sandbox::reset();
    }

    // The switch to nobody is for the rows about permissions: a file of root's with mode 0600
    // would not stop root from reading it.
    static ProcessResult status(std::vector<std::string> arguments, bool asNobody = false) {
        ProcessOptions options(std::move(arguments));
        if (asNobody)
            options.asNobody();
        return runProgram(programPath, options, 10000);
    }
};

TEST_F(StatusCommandTest, AnswersFromThePidFileAndTheSupervisorLock) {
    SANDBOX_OR_SKIP();
    const struct {
        const char* name;
        std::function<Arrangement()> arrange;
        std::vector<std::string> arguments;
        bool asNobody;
        std::string out;
        const char* err;
        int status;
    } cases[] = {
        {"stopped", nothing, {"--status", "ruvud"}, false, "ruvud is not running\n", "", 3},
        {"stale pid file",
         [] {
             writePidFile("/run/zolt.pid", 999999);
             return nothing();
         },
         {"--status", "ruvud"},
         false,
         "ruvud is not running\n",
         "",
         3},
        {"running",
         [] { return Arrangement{lockedBySelf("/run/zolt.pid")}; },
         {"--status", "ruvud"},
         false,
         "ruvud is running, pid " + std::to_string(getpid()) + "\n",
         "",
         0},
        {"running, asked as nobody in capitals",
         [] { return Arrangement{lockedBySelf("/run/zolthttp.pid")}; },
         {"-STATUS", "ZOLTHTTPD"},
         true,
         "zolthttpd is running, pid " + std::to_string(getpid()) + "\n",
         "",
         0},
        {"between restarts: the supervisor holds its lock, nobody the pid file's",
         [] {
             writePidFile("/run/zolt.pid", 999999);
             return Arrangement{locked("/run/rozadezod-ruvud.lock", 1)};
         },
         {"--status", "ruvud"},
         false,
         "ruvud is between restarts\n",
         "",
         3},
        {"locked pid file without an id yet",
         [] {
             Arrangement held{locked("/run/zolt.pid", 4321)};
             writeFile("/run/zolt.pid", "");
             return held;
         },
         {"--status", "ruvud"},
         false,
         "ruvud status is unknown: Error parsing /var/run/zolt.pid\n",
         "",
         4},
        {"unreadable pid file",
         [] {
             writeFile("/run/zolt.pid", "4321\n", 0600);
             return nothing();
         },
         {"--status", "ruvud"},
         true,
         "ruvud status is unknown: Error opening /var/run/zolt.pid, status = EACCES\n",
         "",
         4},
        // A user who may not read the supervisor's lock learns from the kernel's table of locks
        // whether it is held.
        {"supervisor lock the user may not read, free",
         [] {
             writeFile("/run/rozadezod-ruvud.lock", "", 0600);
             return nothing();
         },
         {"--status", "ruvud"},
         true,
         "ruvud is not running\n",
         "",
         3},
        {"supervisor lock the user may not read, held",
         [] {
             Arrangement held{locked("/run/rozadezod-ruvud.lock", 1)};
             chmod("/run/rozadezod-ruvud.lock", 0600);
             return held;
         },
         {"--status", "ruvud"},
         true,
         "ruvud is between restarts\n",
         "",
         3},
        // No regular file at the pid-file path: the stop fails on it as well.
        {"a directory for a pid file",
         directoryForThePidFile,
         {"--status", "ruvud"},
         false,
         "ruvud status is unknown: Error reading /var/run/zolt.pid, status = EISDIR\n",
         "",
         4},
        {"a FIFO for a pid file", fifoForThePidFile, {"--status", "ruvud"}, false, noPidFileToOpen, "", 4},
        {"a device for a pid file",
         deviceForThePidFile,
         {"--status", "ruvud"},
         false,
         noPidFileToOpen,
         "",
         4},
        {"no daemon word", nothing, {"--status"}, false, "", needsWord, 4},
        {"no known daemon word", nothing, {"--status", "zoltd"}, false, "", needsWord, 4},
        {"another word besides the daemon word",
         nothing,
         {"ruvud", "--status", "--debug"},
         false,
         "",
         needsWord,
         4},
        {"two daemon words", nothing, {"--status", "ruvud", "zolthttpd"}, false, "", needsWord, 4},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Sandbox::reset();
        const Arrangement held = row.arrange();
        const ProcessResult result = status(row.arguments, row.asNobody);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(result.describe(), "exited with status " + std::to_string(row.status));
    }
}

// An answer that cannot be written tells the caller nothing.
TEST_F(StatusCommandTest, LineThatCannotBeWrittenIsUnknown) {
    SANDBOX_OR_SKIP();
    ChildProcess query([] {
        int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (full < 0 || dup2(full, STDOUT_FILENO) < 0)
            return 98;
        const char* arguments[] = {programPath.c_str(), "--status", "ruvud", nullptr};
        execv(programPath.c_str(), const_cast<char* const*>(arguments));
        return 127;
    });
    EXPECT_EQ(query.finish(10000).describe(), "exited with status 4");
}

// Locks the pid file, then forks the daemon, which writes its pid into the
// file and to reply, and waits for its end; 0 once it is forked, 98 on a
// failure.
int lockThenFork(int reply) {
    const int file = open("/run/zolt.pid", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0 || flock(file, LOCK_EX) != 0)
        return 98;
    const pid_t daemon = fork();
    if (daemon == 0) {
        const pid_t self = getpid();
        const std::string text = std::to_string(self) + "\n";
        if (write(file, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
            write(reply, &self, sizeof self) != sizeof self)
            _exit(98);
        for (;;)
            pause();
    }
    return daemon > 0 ? 0 : 98;
}

// A daemon that locks its pid file before it forks: the lock's taker has
// ended, and the kernel's table of locks, read through a /proc of this pid
// namespace as in a container, no longer lists it. The daemon still holds the lock through its descriptor.
TEST_F(StatusCommandTest, DaemonThatLockedBeforeItForkedIsRunning) {
    SANDBOX_OR_SKIP();
    int pidPipe[2];
    ASSERT_EQ(pipe2(pidPipe, O_CLOEXEC), 0);
    // The taker is a grandchild of this process, reaped by its parent, so
    // that nothing keeps its pid known to the kernel once it has ended.
    ChildProcess parent([&] {
        const pid_t taker = fork();
        if (taker == 0)
            _exit(lockThenFork(pidPipe[1]));
        int end = 0;
        return taker > 0 && waitpid(taker, &end, 0) == taker && WIFEXITED(end) ? WEXITSTATUS(end) : 98;
    });
    close(pidPipe[1]);
    ASSERT_EQ(parent.finish(10000).describe(), "exited with status 0");
    pid_t daemon = 0;
    ASSERT_EQ(read(pidPipe[0], &daemon, sizeof daemon), static_cast<ssize_t>(sizeof daemon));
    close(pidPipe[0]);
    const ProcessResult result = runPrepared(programPath, {"--status", "ruvud"}, withProcOfThisPidNamespace);
    kill(daemon, SIGKILL);
    EXPECT_EQ(result.out, "ruvud is running, pid " + std::to_string(daemon) + "\n");
    EXPECT_EQ(result.describe(), "exited with status 0");
}

// A user who may not read the supervisor's lock file asks about a daemon
// that runs, between its restarts (the start that took the lock has ended by
// then), and once it is stopped.
TEST_F(StatusCommandTest, AnswersEveryUser) {
    SANDBOX_OR_SKIP();
    ASSERT_EQ(runMonitor({"--start", "zolthttpd"}, "crash:11@1500,serve").describe(), "exited with status 0");
    std::optional<LogLine> serving = waitForLine("zolthttpd", "serving on pid", 5000);
    ASSERT_TRUE(serving);
    ProcessResult result = status({"--status", "zolthttpd"}, true);
    EXPECT_EQ(result.out.rfind("zolthttpd is running, pid " + std::to_string(serving->pid) + ", up ", 0), 0u)
        << result.out;
    EXPECT_EQ(result.describe(), "exited with status 0");

    ASSERT_TRUE(waitForLine("rozadezod", "zolthttpd(", 5000)) << "the daemon did not crash";
    result = status({"--status", "zolthttpd"}, true);
    EXPECT_EQ(result.out.rfind("zolthttpd is between restarts", 0), 0u) << result.out;
    EXPECT_EQ(result.describe(), "exited with status 3");
    ASSERT_TRUE(waitForLine("zolthttpd", "serving on pid", 10000)) << "no restart";

    ASSERT_EQ(runProgram(programPath, ProcessOptions{{"--stop", "zolthttpd"}}, 10000).describe(),
              "exited with status 0");
    ASSERT_TRUE(pollUntil([] { return Sandbox::processesNamed("rozadezod").empty(); }, 5000));
    result = status({"--status", "zolthttpd"}, true);
    EXPECT_EQ(result.out, "zolthttpd is not running\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.describe(), "exited with status 3");
}

class HiddenProcessesTest : public StartedProcessesTest {};

// With /proc mounted hidepid=2, nobody sees no entry for root's daemon: that
// says nothing about whether it runs, so the lock decides, for a supervised
// daemon and for one whose supervisor was killed.
TEST_F(HiddenProcessesTest, NobodysStatusTrustsTheLock) {
    SANDBOX_OR_SKIP();
    ASSERT_EQ(runMonitor({"--start", "zolthttpd"}, "serve").describe(), "exited with status 0");
    std::optional<LogLine> serving = waitForLine("zolthttpd", "serving on pid", 5000);
    ASSERT_TRUE(serving);
    const pid_t supervisor = onlyProcessNamed("rozadezod");
    ASSERT_GT(supervisor, 0);
    const std::string running = "zolthttpd is running, pid " + std::to_string(serving->pid);
    ProcessResult result = runPrepared(programPath, {"--status", "zolthttpd"}, asNobodyWithProcessesHidden);
    EXPECT_EQ(result.out.rfind(running + ", up ", 0), 0u) << result.out << result.err;
    EXPECT_EQ(result.describe(), "exited with status 0");

    ASSERT_EQ(kill(supervisor, SIGKILL), 0);
    ASSERT_TRUE(pollUntil([&] { return !Sandbox::processIsAlive(supervisor); }, 5000));
    result = runPrepared(programPath, {"--status", "zolthttpd"}, asNobodyWithProcessesHidden);
    EXPECT_EQ(result.out, running + "\n") << result.err;
    EXPECT_EQ(result.describe(), "exited with status 0");
}

// A supervised example daemon at a moment of its life, and the status line
// the supervisor's record makes of it: %P stands for the daemon's pid and %S
// for the whole seconds it has been up or down.
struct SupervisedRow {
    const char* name;
    const char* plan;
    const char* moment; // a line of the daemon's: the status comes a while after it
    int occurrence;     // which one of those lines, from 1
    bool asNobody;
    const char* line;
    int status;
};

const SupervisedRow supervisedRows[] = {
    {"never restarted", "serve", "serving on pid", 1, false, "zolthttpd is running, pid %P, up %S s", 0},
    {"never restarted, asked as nobody", "serve", "serving on pid", 1, true,
     "zolthttpd is running, pid %P, up %S s", 0},
    {"after one restart", "exit:1@300,serve", "serving on pid", 2, false,
     "zolthttpd is running, pid %P, up %S s, restarts 1, last end: exit status 1", 0},
    {"in the pause after a crash", "crash:11@0", "crashing with signal", 1, false,
     "zolthttpd is between restarts, down %S s, restarts 0, last end: killed by signal 11", 3},
    {"in the pause after a crash, asked as nobody", "crash:11@0", "crashing with signal", 1, true,
     "zolthttpd is between restarts, down %S s, restarts 0, last end: killed by signal 11", 3},
    {"running again after a crash", "crash:11@1500,serve", "serving on pid", 2, false,
     "zolthttpd is running, pid %P, up %S s, restarts 1, last end: killed by signal 11", 0},
};

// The row's name in the test's report.
void PrintTo(const SupervisedRow& row, std::ostream* out) {
    *out << row.name;
}

class SupervisedStatusTest : public StartedProcessesTest,
                             public testing::WithParamInterface<SupervisedRow> {};

// The line with %P and %S put in.
std::string expectedLine(const char* pattern, pid_t pid, long long seconds) {
    std::string line = pattern;
    line.replace(line.find("%S"), 2, std::to_string(seconds));
    if (size_t at = line.find("%P"); at != std::string::npos)
        line.replace(at, 2, std::to_string(pid));
    return line + "\n";
}

TEST_P(SupervisedStatusTest, TellsWhatTheSupervisorKnows) {
    SANDBOX_OR_SKIP();
    const SupervisedRow& row = GetParam();
    ASSERT_EQ(runMonitor({"--start", "zolthttpd"}, row.plan).describe(), "exited with status 0");
    std::optional<LogLine> moment;
    for (int seen = 0; seen < row.occurrence; ++seen) {
        moment = waitForLine("zolthttpd", row.moment, 10000);
        ASSERT_TRUE(moment) << "no line " << seen + 1 << " of " << row.moment;
    }
    // Well into the second second after the moment, well before the pause ends.
    const long long askAt = stampOf(*moment) + 1400;
    EXPECT_TRUE(pollUntil([&] { return monotonicNow() >= askAt; }, 3000));
    ProcessOptions options({"--status", "zolthttpd"});
    if (row.asNobody)
        options.asNobody();
    const ProcessResult result = runProgram(programPath, options, 10000);
    const long long seconds = (monotonicNow() - stampOf(*moment)) / 1000;
    // The record's moments lie a few milliseconds from the daemon's line, on
    // either side, and the command reads its clock before this process does.
    bool aboutRight = false;
    for (long long near = seconds - 1; near <= seconds + 1; ++near)
        aboutRight = aboutRight || result.out == expectedLine(row.line, moment->pid, near);
    EXPECT_TRUE(aboutRight) << result.out
                            << "expected about: " << expectedLine(row.line, moment->pid, seconds);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.describe(), "exited with status " + std::to_string(row.status));
}

INSTANTIATE_TEST_SUITE_P(Moments, SupervisedStatusTest, testing::ValuesIn(supervisedRows),
                         [](const testing::TestParamInfo<SupervisedRow>& param) {
                             std::string name;
                             for (const char* c = param.param.name; *c; ++c)
                                 if (isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

class StatusOfASupervisedDaemonTest : public StartedProcessesTest {};

// A status that stands between two of its steps while the daemon restarts
// (a preload holds up its first flock, keeping any lock it took) is no
// obstacle to the new daemon's own lock: it comes back five seconds after the
// end of the last one.
TEST_F(StatusOfASupervisedDaemonTest, StatusDuringARestartDoesNotDelayIt) {
    SANDBOX_OR_SKIP();
    const int restartSlackMs = 2500;
    ASSERT_EQ(runMonitor({"--start", "zolthttpd"}, "exit:1@300,serve").describe(), "exited with status 0");
    std::optional<LogLine> ending = waitForLine("zolthttpd", "exiting with status 1", 5000);
    ASSERT_TRUE(ending);
    const long long endedAt = stampOf(*ending);
    ASSERT_TRUE(pollUntil([&] { return monotonicNow() >= endedAt + 4000; }, 6000));
    ProcessOptions options({"--status", "zolthttpd"});
    options.environment = {"LD_PRELOAD=" ROZADEZOD_FIRST_FLOCK_PAUSE, "SEAM_FLOCK_HOLDS=1",
                           "ASAN_OPTIONS=verify_asan_link_order=0"};
    ChildProcess query(Sandbox::programPath(ROZADEZOD_PRELOADABLE_MONITOR), options);
    ASSERT_TRUE(pollUntil([] { return readFile("/run/seam-paused").has_value(); }, 900))
        << "the status did not reach its first flock before the restart";
    std::optional<LogLine> serving = waitForLine(
        "zolthttpd", "serving on pid", static_cast<int>(endedAt + 5000 + restartSlackMs - monotonicNow()));
    EXPECT_TRUE(Sandbox::processIsAlive(query.pid())) << "the status was not held through the restart";
    ASSERT_TRUE(writeFile("/run/seam-resume", ""));
    const ProcessResult answered = query.finish(10000);
    EXPECT_EQ(answered.describe(), "exited with status 3") << answered.out << answered.err;
    ASSERT_TRUE(serving) << "the restart was held up";
    EXPECT_GE(stampOf(*serving) - endedAt, 5000);
}

// The record removed, moved away or replaced while the supervisor lives is
// published afresh by the next start of the daemon at the latest, and the
// status shows its details again; a record that cannot be made again is
// reported once.
TEST_F(StatusOfASupervisedDaemonTest, RecordTakenAwayIsPublishedAgain) {
    SANDBOX_OR_SKIP();
    const char* const record = "/run/rozadezod-zolthttpd.state";
    const struct {
        const char* name;
        std::function<bool()> takeAway;
        bool published;
        std::vector<std::string> warnings;
    } cases[] = {
        {"removed", [record] { return unlink(record) == 0; }, true, {}},
        {"moved away", [record] { return rename(record, "/run/moved.state") == 0; }, true, {}},
        {"replaced by another file",
         [record] { return unlink(record) == 0 && writeFile(record, std::string(48, '\1'), 0644); },
         true,
         {}},
        {"replaced by a directory",
         [record] { return unlink(record) == 0 && mkdir(record, 0755) == 0; },
         false,
         {"<28>rozadezod: error recording the supervisor's state in /var/run/rozadezod-zolthttpd.state, "
          "status = EISDIR"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Sandbox::reset();
        ASSERT_EQ(runMonitor({"--start", "zolthttpd"}, "exit:1@300,serve").describe(),
                  "exited with status 0");
        std::optional<LogLine> first = waitForLine("zolthttpd", "serving on pid", 5000);
        ASSERT_TRUE(first);
        ASSERT_TRUE(row.takeAway());
        std::vector<LogLine> lines;
        std::optional<LogLine> second = waitForLine("zolthttpd", "serving on pid", 10000, &lines);
        ASSERT_TRUE(second) << "no restart";
        const ProcessResult result =
            runProgram(programPath, ProcessOptions({"--status", "zolthttpd"}), 10000);
        const std::string running = "zolthttpd is running, pid " + std::to_string(second->pid);
        const std::string details = ", restarts 1, last end: exit status 1\n";
        if (row.published) {
            EXPECT_TRUE(result.out == running + ", up 0 s" + details ||
                        result.out == running + ", up 1 s" + details)
                << result.out;
        } else {
            EXPECT_EQ(result.out, running + "\n");
        }
        EXPECT_EQ(result.describe(), "exited with status 0");
        const std::vector<LogLine> more = linesUntilMarker();
        lines.insert(lines.end(), more.begin(), more.end());
        std::vector<std::string> expected = row.warnings;
        expected.push_back("<30>rozadezod: " + daemonEndText("zolthttpd", first->pid, "exited, status", 1));
        std::vector<std::string> logged = briefLinesOf(lines, "rozadezod");
        std::sort(expected.begin(), expected.end());
        std::sort(logged.begin(), logged.end());
        EXPECT_EQ(logged, expected);
    }
}

} // namespace
