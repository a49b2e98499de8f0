// The sandbox fixture itself: the namespace, the log receiver and the process helpers.
#include "Sandbox.h"

#include <gtest/gtest-spi.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A process of the host: forked while the static objects are built, before the sandbox main
// enters the namespaces, and ended with the process that forked it. It echoes every byte it is
// sent, so an answer to a byte sent after a kill() proves the signal did not reach it.
class HostProcess {
public:
    HostProcess() {
        int channel[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
            return;
        _pid = fork();
        if (_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(channel[0]);
            char byte;
            while (recv(channel[1], &byte, 1, 0) == 1 && send(channel[1], &byte, 1, MSG_NOSIGNAL) == 1) {
            }
            _exit(0);
        }
        close(channel[1]);
        _channel = channel[0];
    }

    pid_t pid() const { return _pid; }
    // True if it answers within 5 s; false once it has ended.
    bool answers() const {
        char byte = 'x';
        struct pollfd ready = {_channel, POLLIN, 0};
        return _pid > 0 && send(_channel, &byte, 1, MSG_NOSIGNAL) == 1 && poll(&ready, 1, 5000) == 1 &&
               recv(_channel, &byte, 1, 0) == 1;
    }

private:
    pid_t _pid = -1;
    int _channel = -1;
};

const HostProcess hostProcess;

class SandboxTest : public testing::Test {
protected:
    void SetUp() override {
        SANDBOX_OR_SKIP();
        Sandbox::reset();
    }
};

TEST(SandboxParseTest, LogLines) {
    const struct {
        const char* datagram;
        int priority;
        const char* identity;
        int pid;
        const char* text;
    } rows[] = {
        {"<30>Dec 20 06:14:23 rozadezod: executing /x", 30, "rozadezod", -1, "executing /x"},
        {"<27>Dec  2 06:14:23 probe[42]: a: b", 27, "probe", 42, "a: b"},
        {"<13>Jan  1 00:00:00 tag: ", 13, "tag", -1, ""},
        {"<28>no time stamp: text", 28, "no time stamp", -1, "text"},
        {"<31>Dec 20 06:14:23 no separator", 31, "", -1, "no separator"},
        {"plain", -1, "", -1, "plain"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.datagram);
        LogLine line = SysLogReceiver::parse(row.datagram);
        EXPECT_EQ(line.priority, row.priority);
        EXPECT_EQ(line.identity, row.identity);
        EXPECT_EQ(line.pid, row.pid);
        EXPECT_EQ(line.text, row.text);
        EXPECT_EQ(line.raw, row.datagram);
    }
}

TEST_F(SandboxTest, RunAndDevArePrivate) {
    ASSERT_TRUE(writeFile("/run/zolt/probe", "x"));
    EXPECT_EQ(readFile("/var/run/zolt/probe"), "x");
    // The host's view: another /run, without the file, and not the receiver.
    struct stat own, host;
    ASSERT_EQ(stat("/run", &own), 0);
    ASSERT_EQ(stat(Sandbox::hostPath("/run").c_str(), &host), 0);
    EXPECT_NE(own.st_dev, host.st_dev);
    EXPECT_NE(access(Sandbox::hostPath("/run/zolt/probe").c_str(), F_OK), 0);
    ASSERT_EQ(stat("/dev/log", &own), 0);
    EXPECT_TRUE(S_ISSOCK(own.st_mode));
    EXPECT_EQ(own.st_mode & 0777, 0666u);
    if (stat(Sandbox::hostPath("/dev/log").c_str(), &host) == 0) {
        EXPECT_FALSE(own.st_dev == host.st_dev && own.st_ino == host.st_ino);
    }
    for (const char* node : {"/dev/null", "/dev/zero", "/dev/urandom"}) {
        SCOPED_TRACE(node);
        struct stat s;
        ASSERT_EQ(stat(node, &s), 0);
        EXPECT_TRUE(S_ISCHR(s.st_mode));
    }
    int zero = open("/dev/zero", O_RDONLY);
    char byte = 1;
    EXPECT_EQ(read(zero, &byte, 1), 1);
    EXPECT_EQ(byte, 0);
    close(zero);

    Sandbox::reset();
    EXPECT_NE(access("/run/zolt", F_OK), 0);
}

TEST_F(SandboxTest, RunProgramCapturesOutputAndStatus) {
    ProcessResult result = runProgram("/bin/sh", {{"-c", "echo out; echo err >&2; exit 3"}});
    EXPECT_EQ(result.out, "out\n");
    EXPECT_EQ(result.err, "err\n");
    EXPECT_EQ(result.exitStatus(), 3);
    EXPECT_EQ(result.describe(), "exited with status 3");

    // The environment is empty unless given.
    EXPECT_EQ(runProgram("/usr/bin/env").out, "");
    ProcessOptions withVariable{{}, {"ZOLT=1"}};
    EXPECT_EQ(runProgram("/usr/bin/env", withVariable).out, "ZOLT=1\n");

    ProcessOptions nobody{{"-c", "id -u; id -g; id -G; pwd"}};
    nobody.asNobody().directory = "/tmp";
    EXPECT_EQ(runProgram("/bin/sh", nobody).out, "65534\n65534\n65534\n/tmp\n");

    // Descriptors of the test runner do not leak; stdin is /dev/null.
    int leaked = open("/dev/null", O_RDONLY);
    ProcessResult fds = runProgram("/bin/sh", {{"-c", "ls /proc/self/fd; cat"}});
    close(leaked);
    EXPECT_EQ(fds.out, "0\n1\n2\n3\n"); // 3 is ls's own directory
}

TEST_F(SandboxTest, SignalsAndDeadlines) {
    ChildProcess sleeper("/bin/sleep", {{"100"}});
    EXPECT_EQ(getpgid(sleeper.pid()), sleeper.pid());
    EXPECT_FALSE(sleeper.wait(50));
    EXPECT_TRUE(Sandbox::processIsAlive(sleeper.pid()));
    EXPECT_TRUE(sleeper.signal(SIGTERM));
    ProcessResult result = sleeper.finish(5000);
    EXPECT_EQ(result.describe(), "killed by signal 15");
    EXPECT_FALSE(sleeper.signal(SIGTERM));

    ChildProcess stubborn("/bin/sleep", {{"100"}});
    EXPECT_EQ(stubborn.finish(100).describe(), "killed by signal 9 after the time-out");
}

TEST_F(SandboxTest, FunctionBodyAsNobody) {
    ChildProcess child(
        [] {
            printf("%u %u", getuid(), getgid());
            return 4;
        },
        ProcessOptions().asNobody());
    ProcessResult result = child.finish();
    EXPECT_EQ(result.out, "65534 65534");
    EXPECT_EQ(result.exitStatus(), 4);
}

TEST_F(SandboxTest, StartFailureIsReported) {
    int status = 0;
    EXPECT_NONFATAL_FAILURE(status = runProgram("/nonexistent/program").exitStatus(),
                            "execve failed: No such file or directory");
    EXPECT_EQ(status, 127);
}

TEST_F(SandboxTest, ReceivesLogLinesOfUnprivilegedProcesses) {
    ChildProcess child(
        [] {
            openlog("probe", LOG_PID, LOG_USER);
            syslog(LOG_NOTICE, "hello %d", 5);
            return 0;
        },
        ProcessOptions().asNobody());
    ASSERT_EQ(child.finish().describe(), "exited with status 0");
    std::optional<LogLine> line = SysLogReceiver::next(5000);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->brief(), "<13>probe: hello 5");
    EXPECT_EQ(line->pid, child.pid());
    EXPECT_FALSE(SysLogReceiver::next(0));
}

// Far more lines than the kernel queues for an unread datagram socket: the writer must not
// block on the test, which reads only after it ended.
TEST_F(SandboxTest, BurstOfLogLinesDoesNotBlockTheWriter) {
    const int count = 500;
    ChildProcess child([] {
        openlog("burst", 0, LOG_DAEMON);
        for (int i = 0; i < count; i++)
            syslog(LOG_INFO, "line %d", i);
        return 0;
    });
    ASSERT_TRUE(child.wait(10000));
    std::vector<LogLine> lines = SysLogReceiver::collect(count, 10000);
    ASSERT_EQ(lines.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; i++)
        ASSERT_EQ(lines[i].brief(), "<30>burst: line " + std::to_string(i));
}

TEST_F(SandboxTest, WaitForSkipsOtherLines) {
    ChildProcess child([] {
        openlog("tag", 0, LOG_DAEMON);
        syslog(LOG_INFO, "one");
        syslog(LOG_ERR, "two");
        syslog(LOG_INFO, "three");
        return 0;
    });
    std::vector<LogLine> skipped;
    std::optional<LogLine> error =
        SysLogReceiver::waitFor([](const LogLine& line) { return line.priority == 27; }, 5000, &skipped);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text, "two");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].text, "one");
    EXPECT_FALSE(SysLogReceiver::waitFor([](const LogLine& line) { return line.text == "four"; }, 200));
}

TEST_F(SandboxTest, KillOtherProcessesEndsDescendants) {
    ChildProcess parent("/bin/sh", {{"-c", "setsid sleep 100 & sleep 100 & echo started; wait"}});
    ASSERT_TRUE(pollUntil([&] { return parent.out() == "started\n"; }, 5000));
    // The forked shells become sleep only once they have run execve.
    std::vector<pid_t> sleepers;
    EXPECT_TRUE(pollUntil(
        [&] {
            sleepers = Sandbox::processesNamed("sleep");
            return sleepers.size() == 2;
        },
        5000));
    ASSERT_EQ(sleepers.size(), 2u);
    for (pid_t sleeper : sleepers)
        EXPECT_EQ(Sandbox::parentOf(sleeper), parent.pid());
    EXPECT_EQ(Sandbox::parentOf(parent.pid()), getpid());
    EXPECT_TRUE(Sandbox::killOtherProcesses());
    EXPECT_EQ(parent.finish(5000).describe(), "killed by signal 9");
    EXPECT_FALSE(Sandbox::processIsAlive(parent.pid()));
    EXPECT_EQ(Sandbox::processesNamed("sleep"), std::vector<pid_t>());
    EXPECT_EQ(Sandbox::parentOf(parent.pid()), -1);
}

// A stale pid file may name a pid that the host uses: inside, that pid reaches nothing of the
// host, and neither does killing everything of the sandbox.
TEST_F(SandboxTest, KillReachesNoProcessOfTheHost) {
    ASSERT_TRUE(hostProcess.answers());
    // It may name one of the sandbox's own processes by chance, but not the host's.
    kill(hostProcess.pid(), SIGKILL);
    EXPECT_TRUE(Sandbox::killOtherProcesses());
    EXPECT_TRUE(hostProcess.answers()) << "host pid " << hostProcess.pid() << " was killed";

    // Pid 1 is the sandbox's own, a copy of this program, and the parents of it and of this
    // process are outside. The programs are compared as files: the path a link names after
    // entering the namespaces may be the host's, out of reach in a chroot.
    struct stat ownProgram = {}, firstProgram = {};
    ASSERT_EQ(stat("/proc/self/exe", &ownProgram), 0);
    ASSERT_EQ(stat("/proc/1/exe", &firstProgram), 0);
    EXPECT_EQ(firstProgram.st_dev, ownProgram.st_dev);
    EXPECT_EQ(firstProgram.st_ino, ownProgram.st_ino);
    EXPECT_EQ(Sandbox::parentOf(1), 0);
    EXPECT_EQ(Sandbox::parentOf(getpid()), 0);
}

// Pid 1 reaps what the namespace orphans, as an init does: an orphan that ends leaves no zombie.
TEST_F(SandboxTest, PidOneReapsOrphans) {
    ProcessResult shell = runProgram("/bin/sh", {{"-c", "sleep 1 & echo $!"}});
    ASSERT_EQ(shell.describe(), "exited with status 0");
    const pid_t orphan = atoi(shell.out.c_str());
    ASSERT_GT(orphan, 1);
    EXPECT_EQ(Sandbox::parentOf(orphan), 1);
    // A zombie keeps its /proc entry until it is reaped.
    EXPECT_TRUE(pollUntil([&] { return Sandbox::parentOf(orphan) == -1; }, 5000));
}

// The program ends as its test process does and passes signals on to it: a nested run of this
// program, in a sandbox of its own, seen from here.
TEST_F(SandboxTest, ProgramEndsAsItsTestProcess) {
    // Run through the link itself, which the kernel follows to the program's file: in a chroot,
    // the path it names after entering the namespaces is the host's and reaches nothing.
    const std::string program = "/proc/self/exe";
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        const char* outcome;
    } rows[] = {
        {"tests that pass", {"--gtest_filter=SandboxParseTest.*"}, "exited with status 0"},
        {"an abort",
         {"--gtest_filter=SandboxParseTest.*", "--gtest_output=xml:/dev/null/report.xml"},
         "killed by signal 6"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ProcessResult result = runProgram(program, {row.arguments});
        EXPECT_EQ(result.describe(), row.outcome) << result.err;
        EXPECT_NE(result.out.find("[ RUN      ] SandboxParseTest.LogLines"), std::string::npos) << result.out;
    }

    // Only the entering process gets the signal; the test process dies of it once passed on.
    ChildProcess endless(program, {{"--gtest_filter=SandboxTest.SignalsAndDeadlines", "--gtest_repeat=-1"}});
    ASSERT_TRUE(pollUntil([&] { return endless.out().find("[ RUN ") != std::string::npos; }, 10000));
    EXPECT_TRUE(endless.signal(SIGTERM));
    EXPECT_EQ(endless.finish(10000).describe(), "killed by signal 15");
}

TEST_F(SandboxTest, LockedPidFile) {
    auto tryLock = [] {
        ChildProcess prober([] {
            int fd = open("/run/zolt.pid", O_RDONLY);
            return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1;
        });
        return prober.finish().exitStatus();
    };
    LockedPidFile pidFile("/run/zolt.pid", 1234);
    EXPECT_TRUE(pidFile.isLocked());
    EXPECT_EQ(readFile("/run/zolt.pid"), "1234\n");
    EXPECT_EQ(tryLock(), 1);
    pidFile.release();
    EXPECT_EQ(tryLock(), 0);
    EXPECT_EQ(readFile("/var/run/zolt.pid"), "1234\n");
}

// The fixture with one of the example daemons: its pid file, command socket and log lines
// all land inside the namespace.
TEST_F(SandboxTest, ExampleDaemonRunsInside) {
    ChildProcess daemon(Sandbox::programPath("ruvud"), {{}, {"ZOLT_EXAMPLE_PLAN=serve"}});
    const std::string pidText = std::to_string(daemon.pid()) + "\n";
    ASSERT_TRUE(pollUntil([&] { return readFile("/var/run/zolt.pid") == pidText; }, 10000));
    ASSERT_TRUE(pollUntil([] { return access("/run/zolt/command", F_OK) == 0; }, 10000));
    EXPECT_NE(access(Sandbox::hostPath("/run/zolt/command").c_str(), F_OK), 0);
    EXPECT_TRUE(SysLogReceiver::waitFor([](const LogLine& line) { return line.identity == "ruvud"; }, 5000));
    EXPECT_TRUE(daemon.signal(SIGTERM));
    EXPECT_EQ(daemon.finish(10000).describe(), "exited with status 0");
}

} // namespace
