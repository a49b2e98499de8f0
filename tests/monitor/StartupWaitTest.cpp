// The first process's wait for the daemon to come up: "rozadezod --start" in
// the sandbox with the example daemons, timed and with what it logged.

#include "MonitorTestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <vector>

using namespace monitortest;

namespace {

// The whole wait may take 120 attempts 500 ms apart.
const int budgetMs = 60000;
// Upper bounds on durations leave room for a loaded machine with two cores.

sockaddr_un commandSocketAddress() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, "/run/zolt/command");
    return address;
}

// A listening socket of the test's own at ruvud's command-socket path, or -1.
int listenOnCommandSocket(int backlog = 4) {
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = commandSocketAddress();
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, backlog) != 0) {
        close(listener);
        return -1;
    }
    return listener;
}

class StartupWaitTest : public testing::Test {
protected:
    void SetUp() override {
        if (Sandbox::isActive())
            Sandbox::reset();
    }
    void TearDown() override {
        if (Sandbox::isActive())
            Sandbox::killOtherProcesses();
    }

    // Runs --start for daemon and measures it.
    ProcessResult start(const std::string& daemon, const std::string& plan, long long& elapsedMs,
                        ProcessOptions options = ProcessOptions(), const std::string& program = "rozadezod") {
        options.arguments = {"--start", daemon};
        options.environment.push_back("ZOLT_EXAMPLE_PLAN=" + plan);
        Clock::time_point begin = Clock::now();
        ProcessResult result = runProgram(Sandbox::programPath(program), options, budgetMs + 30000);
        elapsedMs = millisecondsSince(begin);
        return result;
    }
};

TEST_F(StartupWaitTest, ZolthttpdIsUpWhenTheSupervisorLivesHalfASecondLater) {
    SANDBOX_OR_SKIP();
    long long elapsed;
    ProcessResult result = start("zolthttpd", "slow:5000", elapsed);
    EXPECT_EQ(result.describe(), "exited with status 0");
    EXPECT_GE(elapsed, 480);
    EXPECT_LT(elapsed, 2500);
    EXPECT_EQ(result.out + result.err, "");
}

TEST_F(StartupWaitTest, RuvudIsUpOnceItsCommandSocketAnswers) {
    SANDBOX_OR_SKIP();
    const struct {
        const char* plan;
        const char* what;
    } cases[] = {
        {"slow:2000", "answers after a slow start"},
        {"curt", "accepts and closes without a word"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        Sandbox::reset();
        long long elapsed;
        ProcessResult result = start("ruvud", row.plan, elapsed);
        EXPECT_EQ(result.describe(), "exited with status 0") << result.err;
        EXPECT_EQ(result.out + result.err, "");
        if (std::string(row.plan) == "slow:2000") {
            EXPECT_GE(elapsed, 2000) << "returned before the socket existed";
            EXPECT_LT(elapsed, 5000);
        }
        EXPECT_TRUE(Sandbox::processIsAlive(onlyProcessNamed("ruvud")));
    }
}

TEST_F(StartupWaitTest, MissingExecutableEndsTheStartWithTwoAtTheNextCheck) {
    SANDBOX_OR_SKIP();
    Clock::time_point begin = Clock::now();
    ProcessResult result = runProgram(copyMonitorWithoutDaemons(), ProcessOptions{{"--start", "RUVUD"}});
    EXPECT_EQ(result.describe(), "exited with status 2");
    EXPECT_LT(millisecondsSince(begin), 2500);
}

TEST_F(StartupWaitTest, SocketWithoutPermissionIsReportedAtOnce) {
    SANDBOX_OR_SKIP();
    // A socket file of root's, mode 0600; the monitor runs as nobody.
    ASSERT_TRUE(makeDirectories("/run/zolt"));
    int listener = listenOnCommandSocket();
    ASSERT_GE(listener, 0);
    ASSERT_EQ(chmod("/run/zolt/command", 0600), 0);
    handOverSupervisorLock("/run/rozadezod-ruvud.lock", Sandbox::nobodyUid, Sandbox::nobodyGid);
    long long elapsed;
    ProcessResult result = start("ruvud", "nosocket", elapsed, ProcessOptions().asNobody());
    close(listener);
    EXPECT_EQ(result.describe(), "exited with status 3");
    EXPECT_LT(elapsed, 2500);
    EXPECT_EQ(result.err, "");
    std::optional<LogLine> error = waitForLine("rozadezod", "error connecting", 3000);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->brief(), "<27>rozadezod: error connecting pipe socket, status = EACCES");
}

// A listener of the test's own stands in for ruvud's command socket: it takes
// the probe's connection, ends its side of it and reads what the monitor sent
// until the monitor closes.
TEST_F(StartupWaitTest, ProbeOnlyReadsAndAnEndedConnectionIsSuccess) {
    SANDBOX_OR_SKIP();
    ASSERT_TRUE(makeDirectories("/run/zolt"));
    int listener = listenOnCommandSocket();
    ASSERT_GE(listener, 0);
    ChildProcess first(Sandbox::programPath("rozadezod"),
                       ProcessOptions({"--start", "ruvud"}, {"ZOLT_EXAMPLE_PLAN=nosocket"}));
    pollfd waiting{listener, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 10000), 1) << "no probe came";
    int probe = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(probe, 0);
    ASSERT_EQ(shutdown(probe, SHUT_WR), 0);
    std::string sent;
    char buffer[64];
    ssize_t count;
    while ((count = read(probe, buffer, sizeof buffer)) > 0)
        sent.append(buffer, count);
    close(probe);
    EXPECT_EQ(count, 0) << "the monitor never closed its end";
    EXPECT_EQ(sent, "");
    ProcessResult result = first.finish(5000);
    EXPECT_EQ(result.describe(), "exited with status 0");
    EXPECT_EQ(result.out + result.err, "");
}

// A backlog full for the moment refuses a connection with EAGAIN: the daemon
// is busy, not broken, and the wait goes on.
TEST_F(StartupWaitTest, FullBacklogCountsAsNotUpYet) {
    SANDBOX_OR_SKIP();
    ASSERT_TRUE(makeDirectories("/run/zolt"));
    int listener = listenOnCommandSocket(0);
    ASSERT_GE(listener, 0);
    const sockaddr_un address = commandSocketAddress();
    std::vector<int> queued;
    bool full = false;
    while (!full && queued.size() < 16) {
        int client = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            queued.push_back(client);
            continue;
        }
        full = errno == EAGAIN;
        close(client);
    }
    ASSERT_TRUE(full) << "the backlog never filled";
    ChildProcess first(Sandbox::programPath("rozadezod"),
                       ProcessOptions({"--start", "ruvud"}, {"ZOLT_EXAMPLE_PLAN=nosocket"}));
    // Two probes or more meet the full backlog meanwhile.
    EXPECT_FALSE(first.wait(1500)) << "the start ended: " << first.err();
    for (int client : queued) {
        close(accept(listener, nullptr, nullptr));
        close(client);
    }
    pollfd waiting{listener, POLLIN, 0};
    bool probed = poll(&waiting, 1, 5000) == 1;
    EXPECT_TRUE(probed) << "no probe came after the backlog emptied";
    if (probed)
        close(accept(listener, nullptr, nullptr));
    close(listener);
    ProcessResult result = first.finish(5000);
    EXPECT_EQ(result.describe(), "exited with status 0");
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_TRUE(briefLinesOf(linesUntilMarker(), "rozadezod").empty());
}

// The example ruvud greets each client of its command socket; one that has
// gone before the greeting must not end it with SIGPIPE. The daemon is held
// stopped while the client comes and goes, so it meets the closed connection.
TEST_F(StartupWaitTest, ExampleRuvudOutlivesAClientThatLeavesEarly) {
    SANDBOX_OR_SKIP();
    long long elapsed;
    ASSERT_EQ(start("ruvud", "serve", elapsed).describe(), "exited with status 0");
    pid_t daemon = onlyProcessNamed("ruvud");
    ASSERT_GT(daemon, 0);
    const sockaddr_un address = commandSocketAddress();
    std::string greetings[2];
    for (std::string& greeting : greetings) {
        ASSERT_EQ(kill(daemon, SIGSTOP), 0);
        int early = socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(connect(early, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(early);
        ASSERT_EQ(kill(daemon, SIGCONT), 0);
        int client = socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        char buffer[64];
        ssize_t count;
        while ((count = read(client, buffer, sizeof buffer)) > 0)
            greeting.append(buffer, count);
        close(client);
    }
    EXPECT_EQ(greetings[0], "QVcmd004\n");
    EXPECT_EQ(greetings[1], "QVcmd004\n");
    EXPECT_EQ(onlyProcessNamed("ruvud"), daemon);
}

// The supervisor dies of a signal during the wait: the first process ends
// with 3 at its next check instead of probing on.
TEST_F(StartupWaitTest, SupervisorKilledBySignalEndsTheStartWithThree) {
    SANDBOX_OR_SKIP();
    ChildProcess first(Sandbox::programPath("rozadezod"),
                       ProcessOptions({"--start", "ruvud"}, {"ZOLT_EXAMPLE_PLAN=nosocket"}));
    pid_t supervisor = -1;
    ASSERT_TRUE(pollUntil(
        [&] {
            for (pid_t pid : Sandbox::processesNamed("rozadezod"))
                if (Sandbox::parentOf(pid) == first.pid())
                    supervisor = pid;
            return supervisor > 0 && onlyProcessNamed("ruvud") > 0;
        },
        5000));
    ASSERT_EQ(kill(supervisor, SIGKILL), 0);
    Clock::time_point killed = Clock::now();
    ProcessResult result = first.finish(5000);
    EXPECT_EQ(result.describe(), "exited with status 3");
    EXPECT_LT(millisecondsSince(killed), 2500);
    EXPECT_EQ(result.out + result.err, "");
}

// Steps of the wall clock during the wait, from 1970 to now and forty days
// back and forth, neither end it early nor break it.
TEST_F(StartupWaitTest, WallClockStepsDoNotEndTheWait) {
    SANDBOX_OR_SKIP();
    ProcessOptions options;
    // A sanitizer's runtime would otherwise insist on being loaded first.
    options.environment = {"LD_PRELOAD=" ROZADEZOD_WALL_CLOCK_STEPS, "ASAN_OPTIONS=verify_asan_link_order=0"};
    long long elapsed;
    ProcessResult result = start("ruvud", "slow:2500", elapsed, options, ROZADEZOD_PRELOADABLE_MONITOR);
    EXPECT_EQ(result.describe(), "exited with status 0") << result.err;
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_GE(elapsed, 2500) << "returned before the socket existed";
    EXPECT_LT(elapsed, 6000);
    EXPECT_TRUE(briefLinesOf(linesUntilMarker(), "rozadezod").empty());
}

// The three ways to wait the whole minute for ruvud: no socket file, a socket
// file nobody listens on, and a daemon that accepts and never answers.
class StartupTimeoutTest : public StartupWaitTest, public testing::WithParamInterface<const char*> {};

TEST_P(StartupTimeoutTest, GivesUpAfterAMinute) {
    SANDBOX_OR_SKIP();
    long long elapsed;
    ProcessResult result = start("ruvud", GetParam(), elapsed);
    EXPECT_EQ(result.describe(), "exited with status 3");
    EXPECT_EQ(result.err, "Timed out waiting for startup\n");
    EXPECT_EQ(result.out, "");
    EXPECT_GE(elapsed, budgetMs - 1000);
    EXPECT_LT(elapsed, budgetMs + 5000);
    // The line may still be on its way through the log relay.
    std::vector<LogLine> lines;
    std::optional<LogLine> timedOut = waitForLine("rozadezod", "timed out", 3000, &lines);
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->brief(), "<27>rozadezod: timed out waiting for ruvud startup");
    EXPECT_TRUE(briefLinesOf(lines, "rozadezod").empty()) << "other lines came before it";
}

INSTANTIATE_TEST_SUITE_P(Daemons, StartupTimeoutTest, testing::Values("nosocket", "deaf", "mute"));

} // namespace
