// Runs "rozadezod --stop" in the sandbox against real processes started by the
// test, with pid files in the sandbox's own /run, and checks what it prints on
// standard error, its exit status, how many SIGTERMs reached the process and
// how long it took.

#include "MonitorTestSupport.h"
#include "Sandbox.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string programPath = Sandbox::programPath("rozadezod");

long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Writes 'T' and the CLOCK_MONOTONIC time in milliseconds, in decimal and
// ended by ';', with async-signal-safe calls only.
void noteSigterm(int) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long milliseconds = now.tv_sec * 1000LL + now.tv_nsec / 1000000;
    char text[32];
    char* end = text + sizeof text;
    char* digit = end;
    *--digit = ';';
    do
        *--digit = static_cast<char>('0' + milliseconds % 10);
    while ((milliseconds /= 10) > 0);
    *--digit = 'T';
    (void)!write(STDOUT_FILENO, digit, end - digit);
}

// A stand-in daemon: holds its pid file when given one, writes 'R' once its
// SIGTERM handling is in place, then a 'T' and the time for every SIGTERM;
// exits with status 0 on the first one unless it ignores them.
class TestDaemon {
public:
    explicit TestDaemon(bool exitsOnSigterm, const char* pidFile = nullptr)
        : _process([exitsOnSigterm, pidFile] {
              if (pidFile && !monitortest::holdPidFile(pidFile))
                  return 98;
              if (exitsOnSigterm)
                  signal(SIGTERM, [](int) {
                      noteSigterm(SIGTERM);
                      _exit(0);
                  });
              else
                  signal(SIGTERM, noteSigterm);
              (void)!write(STDOUT_FILENO, "R", 1);
              for (;;)
                  pause();
              return 0;
          }) {
        EXPECT_TRUE(pollUntil([this] { return _process.out() == "R"; }, 5000)) << "test daemon not ready";
    }

    pid_t pid() const { return _process.pid(); }
    ChildProcess& process() { return _process; }
    // The number of SIGTERMs it noted so far.
    long sigterms() {
        const std::string& out = _process.out();
        return std::count(out.begin(), out.end(), 'T');
    }
    // When each of them arrived, on CLOCK_MONOTONIC in milliseconds.
    std::vector<long long> sigtermTimes() {
        std::vector<long long> times;
        const std::string& out = _process.out();
        for (size_t at = out.find('T'); at != std::string::npos; at = out.find('T', at + 1))
            times.push_back(atoll(out.c_str() + at + 1));
        return times;
    }

private:
    ChildProcess _process;
};

ProcessOptions stop(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--stop");
    return ProcessOptions{arguments};
}

// What a stop of a daemon that ends on the first SIGTERM gave, with when the
// daemon and the stop ended, in milliseconds since start.
struct StopOutcome {
    ProcessResult result;
    long long daemonEndedMs;
    long long stopperEndedMs;
};

// Waits for the daemon to end, then for the stop; checks that the stop
// succeeded quietly after exactly one SIGTERM.
StopOutcome finishStop(TestDaemon& daemon, ChildProcess& stopper, Clock::time_point start) {
    StopOutcome outcome;
    EXPECT_TRUE(daemon.process().wait(5000)) << "the daemon got no SIGTERM";
    outcome.daemonEndedMs = millisecondsSince(start);
    outcome.result = stopper.finish(5000);
    outcome.stopperEndedMs = millisecondsSince(start);
    EXPECT_EQ(outcome.result.describe(), "exited with status 0");
    EXPECT_EQ(outcome.result.err, "");
    EXPECT_EQ(daemon.sigterms(), 1);
    return outcome;
}

class StopCommandTest : public testing::Test {
protected:
    void SetUp() override {
        if (!Sandbox::isActive())
            return;
        Sandbox::reset();
    }
};

TEST_F(StopCommandTest, DaemonThatEndsOnSigterm) {
    SANDBOX_OR_SKIP();
    const struct {
        std::vector<std::string> arguments;
        const char* pidFile;
    } cases[] = {
        {{"ruvud"}, "/run/zolt.pid"},
        {{"zolthttpd"}, "/run/zolthttp.pid"},
        {{"--TIMEOUT", "7", "RUVUD"}, "/run/zolt.pid"},
        // Beyond 2147483 s the milliseconds no longer fit 32 bits.
        {{"ruvud", "--timeout", "2147484"}, "/run/zolt.pid"},
        {{"ruvud", "--timeout", "4294967295"}, "/run/zolt.pid"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.arguments[0] + " " + row.pidFile);
        TestDaemon daemon(true, row.pidFile);
        const Clock::time_point start = Clock::now();
        ChildProcess stopper(programPath, stop(row.arguments));
        const StopOutcome outcome = finishStop(daemon, stopper, start);
        const long long daemonEnded = outcome.daemonEndedMs;
        const long long stopperEnded = outcome.stopperEndedMs;
        EXPECT_EQ(outcome.result.out, "");
        EXPECT_LT(daemonEnded, 400) << "the first SIGTERM goes out at once";
        EXPECT_LT(stopperEnded - daemonEnded, 900) << "the next signal, 500 ms later, finds the daemon gone";
    }
}

TEST_F(StopCommandTest, DaemonThatIgnoresSigtermTimesOut) {
    SANDBOX_OR_SKIP();
    TestDaemon daemon(false, "/run/zolt.pid");
    const Clock::time_point start = Clock::now();
    const ProcessResult result = runProgram(programPath, stop({"ruvud", "--timeout", "1"}), 10000);
    const long long elapsed = millisecondsSince(start);
    EXPECT_EQ(result.describe(), "exited with status 3");
    EXPECT_EQ(result.err, "");
    EXPECT_GE(elapsed, 950);
    EXPECT_LT(elapsed, 1800);
    EXPECT_TRUE(pollUntil([&] { return daemon.sigterms() >= 2; }, 1000));
    EXPECT_EQ(daemon.sigterms(), 2);
    const std::vector<long long> times = daemon.sigtermTimes();
    ASSERT_EQ(times.size(), 2u);
    // The schedule, from when the signals arrived: half a second apart.
    EXPECT_GE(times[1] - times[0], 400);
    EXPECT_LT(times[1] - times[0], 800);
    EXPECT_TRUE(Sandbox::processIsAlive(daemon.pid()));
}

// The stop waits for the daemon's end between two signals: it returns as soon
// as the daemon is gone, not at the next half second.
TEST_F(StopCommandTest, ReturnsAsSoonAsTheDaemonIsGone) {
    SANDBOX_OR_SKIP();
    ASSERT_EQ(monitortest::runMonitor({"--start", "zolthttpd"}, "serve").describe(), "exited with status 0");
    ASSERT_TRUE(monitortest::waitForLine("zolthttpd", "serving on pid", 5000));
    ChildProcess stopper(programPath, stop({"zolthttpd"}));
    ASSERT_TRUE(stopper.wait(5000));
    const long long returnedAt = monitortest::monotonicNow();
    EXPECT_EQ(stopper.finish().describe(), "exited with status 0");
    std::optional<LogLine> stopping = monitortest::waitForLine("zolthttpd", "stopping on signal 15", 5000);
    ASSERT_TRUE(stopping);
    const long long exitedAt = monitortest::stampOf(*stopping);
    EXPECT_GE(returnedAt, exitedAt);
    // Well below the half second a stop that slept between signals would take, and wide enough
    // for a loaded machine.
    EXPECT_LE(returnedAt - exitedAt, 200)
        << "returned " << returnedAt - exitedAt << " ms after the daemon's end";
}

// pidfd_open answers ENOSYS from here on, as on a kernel before 5.3.
bool withoutPidfds() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Without pidfds the stop falls back to sleeping between signals: the daemon
// that ends on the first SIGTERM is found gone by the second, half a second on.
TEST_F(StopCommandTest, WithoutPidfdsSleepsBetweenSignals) {
    SANDBOX_OR_SKIP();
    TestDaemon daemon(true, "/run/zolthttp.pid");
    const Clock::time_point start = Clock::now();
    ChildProcess stopper([] {
        if (!withoutPidfds())
            return 99;
        const char* arguments[] = {programPath.c_str(), "--stop", "zolthttpd", nullptr};
        execv(programPath.c_str(), const_cast<char* const*>(arguments));
        return 127;
    });
    const StopOutcome outcome = finishStop(daemon, stopper, start);
    EXPECT_GE(outcome.stopperEndedMs - outcome.daemonEndedMs, 400) << "no sleep between the signals";
    EXPECT_LT(outcome.stopperEndedMs - outcome.daemonEndedMs, 900);
}

TEST_F(StopCommandTest, TimeoutZeroSendsNothing) {
    SANDBOX_OR_SKIP();
    TestDaemon daemon(false, "/run/zolt.pid");
    const ProcessResult result = runProgram(programPath, stop({"--timeout", "0", "ruvud"}), 10000);
    EXPECT_EQ(result.describe(), "exited with status 3");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(daemon.sigterms(), 0);
}

// Pid files that name no process to signal, or that cannot be used.
TEST_F(StopCommandTest, PidFiles) {
    SANDBOX_OR_SKIP();
    pid_t stalePid = -1;
    {
        ChildProcess ended([] { return 0; });
        ASSERT_TRUE(ended.wait(5000));
        stalePid = ended.pid();
    }
    const struct {
        const char* name;
        const char* content; // Null: no pid file at all.
        const char* err;
        int status;
    } cases[] = {
        {"missing", nullptr, "", 0},
        {"empty", "", "", 0},
        {"newline only", "\n", "", 0},
        {"white space only", " \t\n\n", "", 0},
        {"stale", nullptr, "", 0},
        {"letter", "x123\n", "Error parsing /var/run/zolt.pid\n", 3},
        {"zero", "0\n", "Error parsing /var/run/zolt.pid\n", 3},
        {"negative", "-1\n", "Error parsing /var/run/zolt.pid\n", 3},
        {"beyond pid_t", "2147483648\n", "Error parsing /var/run/zolt.pid\n", 3},
        {"beyond 32 bits", "4294967297\n", "Error parsing /var/run/zolt.pid\n", 3},
        {"beyond 64 bits", "18446744073709551617\n", "Error parsing /var/run/zolt.pid\n", 3},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        unlink("/run/zolt.pid");
        if (row.content) {
            ASSERT_TRUE(writeFile("/run/zolt.pid", row.content));
        }
        if (std::string(row.name) == "stale") {
            ASSERT_TRUE(writePidFile("/run/zolt.pid", stalePid));
        }
        const Clock::time_point start = Clock::now();
        const ProcessResult result = runProgram(programPath, stop({"ruvud"}), 10000);
        EXPECT_EQ(result.describe(), "exited with status " + std::to_string(row.status));
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(result.out, "");
        EXPECT_LT(millisecondsSince(start), 500) << "no signal, no sleep";
    }
}

// A pid file that opens but cannot be read is not an empty one.
TEST_F(StopCommandTest, UnreadablePidFiles) {
    SANDBOX_OR_SKIP();
    ASSERT_TRUE(makeDirectories("/run/zolt.pid"));
    ProcessResult result = runProgram(programPath, stop({"ruvud"}), 10000);
    EXPECT_EQ(result.describe(), "exited with status 3");
    EXPECT_EQ(result.err, "Error reading /var/run/zolt.pid, status = EISDIR\n");

    ASSERT_TRUE(writeFile("/run/zolthttp.pid", "1\n", 0600));
    result = runProgram(programPath, stop({"zolthttpd"}).asNobody(), 10000);
    EXPECT_EQ(result.describe(), "exited with status 3");
    EXPECT_EQ(result.err, "Error opening /var/run/zolthttp.pid, status = EACCES\n");
}

// A running daemon holds the lock on its pid file: without it the number may
// be anybody's by now, and nothing is sent.
TEST_F(StopCommandTest, PidFileWithoutLockIsStale) {
    SANDBOX_OR_SKIP();
    TestDaemon other(false);
    ASSERT_TRUE(writePidFile("/run/zolt.pid", other.pid()));
    const Clock::time_point start = Clock::now();
    const ProcessResult result = runProgram(programPath, stop({"ruvud", "--timeout", "2"}), 10000);
    EXPECT_EQ(result.describe(), "exited with status 0");
    EXPECT_EQ(result.err, "");
    EXPECT_LT(millisecondsSince(start), 500) << "no signal, no sleep";
    EXPECT_EQ(other.sigterms(), 0);
    EXPECT_TRUE(Sandbox::processIsAlive(other.pid()));
}

// Once the daemon is gone (here: no pid file), the process that holds the
// supervisor's lock is stopped the same way, within the same time-out.
TEST_F(StopCommandTest, SupervisorThatHoldsItsLock) {
    SANDBOX_OR_SKIP();
    const char* const lockFile = "/run/rozadezod-ruvud.lock";
    const struct {
        const char* name;
        bool exitsOnSigterm;
        const char* timeout;
        int status;
        long sigterms;
    } cases[] = {
        {"a supervisor in its pause", true, "5", 0, 1},
        {"a supervisor that stays", false, "1", 3, 2},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Sandbox::reset();
        // The monitor's own lock file: root's, and closed to everyone else.
        ASSERT_TRUE(writeFile(lockFile, "", 0600));
        TestDaemon supervisor(row.exitsOnSigterm, lockFile);
        const Clock::time_point start = Clock::now();
        const ProcessResult result =
            runProgram(programPath, stop({"ruvud", "--timeout", row.timeout}), 10000);
        const long long elapsed = millisecondsSince(start);
        EXPECT_EQ(result.describe(), "exited with status " + std::to_string(row.status));
        EXPECT_EQ(result.err, "");
        if (row.status == 0) {
            EXPECT_LT(elapsed, 400) << "returns as soon as it is gone";
            EXPECT_FALSE(Sandbox::processIsAlive(supervisor.pid()));
        } else {
            EXPECT_GE(elapsed, 950);
            EXPECT_LT(elapsed, 1800);
        }
        EXPECT_TRUE(pollUntil([&] { return supervisor.sigterms() >= row.sigterms; }, 1000));
        EXPECT_EQ(supervisor.sigterms(), row.sigterms);
    }
}

// A local user who holds a shared lock on the pid file, as anyone who may
// read it can; null when the lock could not be taken.
std::unique_ptr<ChildProcess> sharedLockOfNobody(const char* path) {
    auto holder = std::make_unique<ChildProcess>(
        [path] {
            int fd = open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0 || flock(fd, LOCK_SH | LOCK_NB) != 0)
                return 98;
            (void)!write(STDOUT_FILENO, "R", 1);
            pause();
            return 0;
        },
        ProcessOptions().asNobody());
    if (!pollUntil([&] { return holder->out() == "R"; }, 5000))
        return nullptr;
    return holder;
}

// A stale pid file that names another of root's processes, which took over
// the daemon's pid, while a local user holds a shared lock on the file.
struct StrangerBehindASharedLock {
    StrangerBehindASharedLock() {
        EXPECT_TRUE(writePidFile("/run/zolt.pid", stranger.pid()));
        holder = sharedLockOfNobody("/run/zolt.pid");
        EXPECT_TRUE(holder) << "no shared lock";
    }

    TestDaemon stranger{false};
    std::unique_ptr<ChildProcess> holder;
};

// A lock alone does not make a pid file live: any user who can read the file
// can take a shared lock on it. Once the daemon is gone and its pid taken by
// another of root's processes, root's stop must leave that process alone,
// and the status must not call it the daemon.
TEST_F(StopCommandTest, PidFileLockedByAnotherUserIsStale) {
    SANDBOX_OR_SKIP();
    StrangerBehindASharedLock arranged;
    ASSERT_TRUE(arranged.holder);
    TestDaemon& other = arranged.stranger;
    ProcessResult result = runProgram(programPath, stop({"ruvud", "--timeout", "2"}), 10000);
    EXPECT_EQ(result.describe(), "exited with status 0");
    EXPECT_EQ(result.err, "");
    result = runProgram(programPath, ProcessOptions{{"--status", "ruvud"}}, 10000);
    EXPECT_EQ(result.out, "ruvud is not running\n");
    EXPECT_EQ(result.describe(), "exited with status 3");
    EXPECT_EQ(other.sigterms(), 0);
    EXPECT_TRUE(Sandbox::processIsAlive(other.pid()));
}

// True when result is a quiet success, or a failure with one line that says
// what failed.
bool isQuietOrOneErrorLine(const ProcessResult& result) {
    const bool oneLine = result.err.rfind("Error ", 0) == 0 && result.err.find('\n') == result.err.size() - 1;
    return (result.describe() == "exited with status 0" && result.err.empty()) ||
           (result.describe() == "exited with status 3" && oneLine);
}

// With few descriptors left, what cannot be checked is no answer: the root
// process that took a stale pid while a local user holds a shared lock on the
// pid file is never signalled nor called the daemon, and every failure says
// what failed.
TEST_F(StopCommandTest, FewDescriptorsNeverMakeAStalePidFileLive) {
    SANDBOX_OR_SKIP();
    StrangerBehindASharedLock arranged;
    ASSERT_TRUE(arranged.holder);
    TestDaemon& other = arranged.stranger;
    for (int limit = 3; limit <= 8; ++limit) {
        SCOPED_TRACE("RLIMIT_NOFILE " + std::to_string(limit));
        const auto limited = monitortest::withDescriptorLimit(limit);
        const ProcessResult stopped =
            monitortest::runPrepared(programPath, {"--stop", "ruvud", "--timeout", "2"}, limited, {}, 10000);
        // A dynamically linked build (clang's, a sanitizer's) cannot even load
        // its libraries with no descriptor to spare: nothing of the monitor ran.
        if (stopped.exitStatus() == 127 &&
            stopped.err.find("error while loading shared libraries") != std::string::npos)
            continue;
        EXPECT_TRUE(isQuietOrOneErrorLine(stopped)) << stopped.describe() << ": " << stopped.err;
        const ProcessResult asked =
            monitortest::runPrepared(programPath, {"--status", "ruvud"}, limited, {}, 10000);
        const bool notRunning =
            asked.out == "ruvud is not running\n" && asked.describe() == "exited with status 3";
        const bool unknown = asked.out.rfind("ruvud status is unknown: Error ", 0) == 0 &&
                             asked.describe() == "exited with status 4";
        EXPECT_TRUE(notRunning || unknown) << asked.describe() << ": " << asked.out << asked.err;
    }
    EXPECT_EQ(other.sigterms(), 0);
    EXPECT_TRUE(Sandbox::processIsAlive(other.pid()));
}

// A supervisor's lock file that nobody holds names nobody: with no pid file,
// the stop has nothing to stop, whatever process the file names.
TEST_F(StopCommandTest, UnlockedSupervisorLockNamesNobody) {
    SANDBOX_OR_SKIP();
    TestDaemon other(false);
    ASSERT_TRUE(writeFile("/run/rozadezod-ruvud.lock", std::to_string(other.pid()) + "\n", 0600));
    const ProcessResult result = runProgram(programPath, stop({"ruvud", "--timeout", "2"}), 10000);
    EXPECT_EQ(result.describe(), "exited with status 0");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(other.sigterms(), 0);
    EXPECT_TRUE(Sandbox::processIsAlive(other.pid()));
}

// The supervisor's lock is held, but the file names a process that does not
// have it open (a start that has not yet written its supervisor's pid) and
// the holder is no monitor process the stop could find: the stop signals
// neither, waits for the lock to go, and fails only when its time-out runs
// out.
TEST_F(StopCommandTest, LockHeldByAHolderNotFoundIsWaitedFor) {
    SANDBOX_OR_SKIP();
    const struct {
        const char* name;
        int holdMs; // how long the holder keeps the lock; -1: beyond the stop
        const char* timeout;
        int status;
        const char* err;
        long long minimumMs;
        long long maximumMs;
    } cases[] = {
        {"the holder lets go", 700, "5", 0, "", 600, 1600},
        {"the holder stays", -1, "1", 3,
         "Error trusting /var/run/rozadezod-ruvud.lock: held by a process whose pid cannot be trusted\n", 950,
         1800},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Sandbox::reset();
        // The previous supervisor's pid, taken over by another of root's processes.
        TestDaemon stranger(false);
        const std::string named = std::to_string(stranger.pid()) + "\n";
        const int holdMs = row.holdMs;
        ChildProcess holder([holdMs, &named] {
            const int fd = open("/run/rozadezod-ruvud.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
                write(fd, named.data(), named.size()) != static_cast<ssize_t>(named.size()))
                return 98;
            (void)!write(STDOUT_FILENO, "R", 1);
            if (holdMs < 0)
                pause();
            else
                usleep(holdMs * 1000);
            return 0;
        });
        ASSERT_TRUE(pollUntil([&] { return holder.out() == "R"; }, 5000)) << "no lock";
        const Clock::time_point start = Clock::now();
        const ProcessResult result =
            runProgram(programPath, stop({"ruvud", "--timeout", row.timeout}), 10000);
        const long long elapsed = millisecondsSince(start);
        EXPECT_EQ(result.describe(), "exited with status " + std::to_string(row.status));
        EXPECT_EQ(result.err, row.err);
        EXPECT_GE(elapsed, row.minimumMs);
        EXPECT_LT(elapsed, row.maximumMs);
        EXPECT_EQ(stranger.sigterms(), 0);
        // It is no supervisor, and nothing signals it.
        if (row.holdMs < 0)
            EXPECT_FALSE(holder.wait(0)) << holder.finish().describe();
        else
            EXPECT_EQ(holder.finish(5000).describe(), "exited with status 0");
    }
}

// The daemon ends between the stop's first look at the pid file and its lock
// probe, and another process that holds the pid file takes over its pid. The
// stop opened its pidfd on the daemon before the probe: its signal cannot
// reach the newcomer, and the daemon it meant is gone.
TEST_F(StopCommandTest, PidTakenOverBeforeTheProbeGetsNoSignal) {
    SANDBOX_OR_SKIP();
    std::unique_ptr<TestDaemon> daemon = std::make_unique<TestDaemon>(false, "/run/zolt.pid");
    const pid_t pid = daemon->pid();
    ProcessOptions options = stop({"ruvud", "--timeout", "2"});
    // A sanitizer's runtime would otherwise insist on being loaded first.
    options.environment = {"LD_PRELOAD=" ROZADEZOD_FIRST_FLOCK_PAUSE,
                           "ASAN_OPTIONS=verify_asan_link_order=0"};
    ChildProcess stopper(Sandbox::programPath(ROZADEZOD_PRELOADABLE_MONITOR), options);
    ASSERT_TRUE(pollUntil([] { return access("/run/seam-paused", F_OK) == 0; }, 5000)) << "no pause";
    ASSERT_TRUE(daemon->process().signal(SIGKILL));
    ASSERT_TRUE(daemon->process().wait(5000));
    daemon.reset();
    std::unique_ptr<TestDaemon> newcomer;
    for (int attempt = 0; attempt < 5 && !(newcomer && newcomer->pid() == pid); ++attempt) {
        newcomer.reset();
        ASSERT_TRUE(monitortest::nextPidWillBe(pid));
        newcomer = std::make_unique<TestDaemon>(false, "/run/zolt.pid");
    }
    ASSERT_EQ(newcomer->pid(), pid) << "the pid was not taken over";
    ASSERT_TRUE(writeFile("/run/seam-resume", ""));
    const ProcessResult result = stopper.finish(10000);
    EXPECT_EQ(result.describe(), "exited with status 0");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(newcomer->sigterms(), 0);
    EXPECT_TRUE(Sandbox::processIsAlive(pid));
}

// A start has taken the supervisor's lock and is held back before its fork,
// while the lock file still names the previous supervisor, which was killed
// in its restart pause and whose pid a root sleep has taken since. Neither
// that pid nor the old supervisor's record is trusted: the status shows no
// details, and the stop ends the start that holds the lock, never the sleep.
TEST_F(StopCommandTest, StartUnderWayWhileTheLockFileNamesATakenPid) {
    SANDBOX_OR_SKIP();
    const char* const lockFile = "/run/rozadezod-zolthttpd.lock";
    const std::string monitor = Sandbox::programPath(ROZADEZOD_PRELOADABLE_MONITOR);
    // The name the kernel keeps for the processes of that program.
    const std::string monitorName = std::string(ROZADEZOD_PRELOADABLE_MONITOR).substr(0, 15);
    ASSERT_EQ(runProgram(monitor, ProcessOptions({"--start", "zolthttpd"}, {"ZOLT_EXAMPLE_PLAN=crash:11@0"}))
                  .describe(),
              "exited with status 0");
    ASSERT_TRUE(monitortest::waitForLine("rozadezod", "zolthttpd(", 5000)) << "no crash";
    const pid_t old = monitortest::onlyProcessNamed(monitorName);
    ASSERT_GT(old, 0) << "no single supervisor";
    ASSERT_EQ(kill(old, SIGKILL), 0);
    ASSERT_TRUE(pollUntil([&] { return !Sandbox::processIsAlive(old); }, 5000));
    std::unique_ptr<ChildProcess> sleeper;
    for (int attempt = 0; attempt < 5 && !(sleeper && sleeper->pid() == old); ++attempt) {
        sleeper.reset();
        ASSERT_TRUE(monitortest::nextPidWillBe(old));
        sleeper = std::make_unique<ChildProcess>("/bin/sleep", ProcessOptions({"60"}));
    }
    ASSERT_EQ(sleeper->pid(), old) << "the pid was not taken over";

    ProcessOptions held({"--start", "zolthttpd"},
                        {"ZOLT_EXAMPLE_PLAN=serve", "LD_PRELOAD=" ROZADEZOD_FIRST_FORK_PAUSE,
                         "ASAN_OPTIONS=verify_asan_link_order=0"});
    ChildProcess start(monitor, held);
    ASSERT_TRUE(pollUntil([] { return access("/run/seam-paused", F_OK) == 0; }, 5000)) << "no pause";
    ASSERT_EQ(readFile(lockFile), std::to_string(old) + "\n");

    const ProcessResult asked = runProgram(monitor, ProcessOptions({"--status", "zolthttpd"}), 10000);
    EXPECT_EQ(asked.out, "zolthttpd is between restarts\n");
    EXPECT_EQ(asked.describe(), "exited with status 3");
    const ProcessResult stopped = runProgram(monitor, stop({"zolthttpd", "--timeout", "5"}), 10000);
    EXPECT_EQ(stopped.describe(), "exited with status 0");
    EXPECT_EQ(stopped.err, "");
    EXPECT_TRUE(Sandbox::processIsAlive(old)) << "the sleep was signalled";
    EXPECT_EQ(start.finish(5000).describe(), "killed by signal 15");
    EXPECT_TRUE(Sandbox::processesNamed(monitorName).empty());
    EXPECT_TRUE(Sandbox::processesNamed("zolthttpd").empty());
}

// Run by root, the command does not act on a pid file that another user may
// write: that user could make root signal any process.
TEST_F(StopCommandTest, PidFileOthersMayWriteIsNotTrusted) {
    SANDBOX_OR_SKIP();
    const struct {
        const char* what;
        mode_t mode;
        uid_t owner;
    } cases[] = {
        {"group may write", 0664, 0},
        {"others may write", 0646, 0},
        {"owned by another user", 0644, Sandbox::nobodyUid},
        {"owned by another user, read-only", 0444, Sandbox::nobodyUid},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        TestDaemon daemon(false, "/run/zolt.pid");
        ASSERT_EQ(chmod("/run/zolt.pid", row.mode), 0);
        ASSERT_EQ(chown("/run/zolt.pid", row.owner, 0), 0);
        const ProcessResult result = runProgram(programPath, stop({"ruvud", "--timeout", "1"}), 10000);
        EXPECT_EQ(result.describe(), "exited with status 3");
        EXPECT_EQ(result.err, "Error trusting /var/run/zolt.pid: writable by a user other than root\n");
        EXPECT_EQ(daemon.sigterms(), 0);
    }
}

// Opening a FIFO would wait for a writer for ever; a device or a socket is
// no pid file either.
TEST_F(StopCommandTest, PidFileThatIsNoRegularFileNeverBlocks) {
    SANDBOX_OR_SKIP();
    const struct {
        const char* what;
        std::function<bool()> make;
    } cases[] = {
        {"FIFO", [] { return mkfifo("/run/zolt.pid", 0644) == 0; }},
        {"device", [] { return symlink("/dev/null", "/run/zolt.pid") == 0; }},
        {"socket",
         [] {
             int listener = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             strcpy(address.sun_path, "/run/zolt.pid");
             bool bound = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             close(listener);
             return bound;
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        unlink("/run/zolt.pid");
        ASSERT_TRUE(row.make());
        const Clock::time_point start = Clock::now();
        const ProcessResult result = runProgram(programPath, stop({"ruvud"}), 3000);
        EXPECT_LT(millisecondsSince(start), 1000);
        EXPECT_EQ(result.describe(), "exited with status 3");
        EXPECT_EQ(result.err, "Error opening /var/run/zolt.pid, status = ENXIO\n");
    }
    // The start's probe of the pid file does not wait either.
    unlink("/run/zolt.pid");
    ASSERT_EQ(mkfifo("/run/zolthttp.pid", 0644), 0);
    const Clock::time_point start = Clock::now();
    const ProcessResult result =
        runProgram(programPath, ProcessOptions({"--start", "zolthttpd"}, {"ZOLT_EXAMPLE_PLAN=serve"}), 5000);
    EXPECT_LT(millisecondsSince(start), 2500);
    EXPECT_EQ(result.describe(), "exited with status 0");
    Sandbox::killOtherProcesses();
}

TEST_F(StopCommandTest, NoDaemonWordHasNothingToStop) {
    SANDBOX_OR_SKIP();
    TestDaemon daemon(false);
    ASSERT_TRUE(writePidFile("/run/zolt.pid", daemon.pid()));
    const ProcessResult result = runProgram(programPath, stop({}), 10000);
    EXPECT_EQ(result.describe(), "exited with status 0");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(daemon.sigterms(), 0);
}

TEST_F(StopCommandTest, UnprivilegedUserCannotSignalRootsProcess) {
    SANDBOX_OR_SKIP();
    TestDaemon daemon(false, "/run/zolt.pid");
    const ProcessResult result = runProgram(programPath, stop({"ruvud"}).asNobody(), 10000);
    EXPECT_EQ(result.describe(), "exited with status 3");
    EXPECT_EQ(result.err, "Error killing process: Operation not permitted\n");
    EXPECT_EQ(daemon.sigterms(), 0);
}

} // namespace
