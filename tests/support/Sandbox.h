// Sandbox: runs tests in a private mount namespace with their own /run, /dev and system log.
//
// The namespace is entered by the sandbox main (tests/support/sandbox/SandboxMain.cpp) before
// gtest starts and before any thread exists; it lasts for the whole test program and is
// inherited by every process the tests start. The host's /run and /dev are never touched.
// All classes here are for the test's main thread only.
//
// Which tests get it: every test under tests/monitor/ and every file named *SandboxTest.cpp
// is linked with the sandbox main instead of gtest_main (tests/CMakeLists.txt). Entering
// needs root; otherwise, and in every other test program, the sandbox is inactive and the
// tests skip themselves:
//
//     TEST(StopCommandTest, StalePidFile) {
//         SANDBOX_OR_SKIP();
//         Sandbox::reset();                                  // empty /run, no log lines
//         writePidFile("/run/zolt.pid", 999999);
//         ProcessResult result = runProgram(Sandbox::programPath("rozadezod"),
//                                           ProcessOptions{{"--stop", "ruvud"}});
//         EXPECT_EQ(result.describe(), "exited with status 0");
//         EXPECT_EQ(result.err, "");
//     }
//
// What the namespace holds:
// - "/" and everything below it re-mounted private (recursively): no mount made here
//   reaches the host.
// - A fresh tmpfs on /run (/var/run is a link to it on Debian; if it is not, /var/run gets a
//   tmpfs of its own).
// - A fresh tmpfs on /dev with the host's null, zero, full, random, urandom and tty (those that
//   exist) bind-mounted back, an empty tmpfs /dev/shm, and the links fd, stdin, stdout, stderr.
// - A real AF_UNIX SOCK_DGRAM receiver bound at /dev/log (mode 0666, so unprivileged children
//   can log too). A relay child of the test process reads every datagram at once and queues it
//   in a pipe, so a process that logs a lot never blocks on the small datagram queue; the test
//   reads the lines with SysLogReceiver. Never waitpid(-1): the relay is a child as well.
//
// Processes: ChildProcess starts a program (or a function in a forked child) with its own
// arguments, environment (empty unless given), user (root or nobody), working directory and a
// process group of its own, with stdin on /dev/null and stdout and stderr captured; it can be
// signalled and waited for against a deadline. runProgram() does all of that in one call.
// Sandbox::killOtherProcesses() ends everything else in the namespace (supervisors and daemons
// that outlived their test); Sandbox::reset() does that, empties /run and drops old log lines.
// Sandbox::processesNamed("rozadezod") and parentOf() find the supervisor a start left behind.
//
// Files: writeFile(), writePidFile() and LockedPidFile (which holds the pid file's flock as a
// running daemon does, so the monitor's lock probe sees the daemon running).
//
// Log lines, each with its priority, identity and text:
//
//     std::optional<LogLine> line = SysLogReceiver::next(5000);
//     ASSERT_TRUE(line);
//     EXPECT_EQ(line->brief(), "<27>rozadezod: error forking, status = EAGAIN");
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Skips the current test unless the sandbox is active; fails it if the process is root but the
// namespace could not be made (the environment is then broken, not merely unprivileged).
#define SANDBOX_OR_SKIP()                                                                                    \
    do {                                                                                                     \
        if (!Sandbox::isActive()) {                                                                          \
            if (Sandbox::mustBeActive())                                                                     \
                GTEST_FAIL() << "sandbox not available: " << Sandbox::whyInactive();                         \
            GTEST_SKIP() << "sandbox not available: " << Sandbox::whyInactive();                             \
        }                                                                                                    \
    } while (0)

class Sandbox {
public:
    static constexpr uid_t nobodyUid = 65534;
    static constexpr gid_t nobodyGid = 65534;

    // Makes the namespace, the mounts and the log receiver. Call once, from main, before any
    // thread exists. Returns false (and leaves the process as it was, as far as it got) when
    // not root or when a step fails; whyInactive() then tells why.
    static bool enter();
    static bool isActive();
    // True if entering was tried as root and failed.
    static bool mustBeActive();
    static std::string whyInactive();

    // Ends (SIGKILL) every process of the namespace except this one and the log relay, then
    // waits until they are gone or zombies, up to timeoutMs. Returns false on time-out.
    static bool killOtherProcesses(int timeoutMs = 5000);
    // killOtherProcesses(), then removes everything below /run and drops every log line sent
    // before the call, also those still on their way (a marker line sent to /dev/log is
    // awaited). Call it at the start of each test.
    static void reset();

    // ROZADEZOD_BIN_DIR "/" + name: the built program or example daemon.
    static std::string programPath(const std::string& name);
    // True while pid names a process that has not ended (zombies count as ended).
    static bool processIsAlive(pid_t pid);
    // The live processes of the namespace whose command name (/proc/PID/comm, at most 15
    // characters) is name, in increasing pid order; this process and the relay excluded. Finds
    // the supervisor ("rozadezod") and the daemon ("ruvud") that a start command left behind.
    static std::vector<pid_t> processesNamed(const std::string& name);
    // The parent of pid, or -1 if it is gone.
    static pid_t parentOf(pid_t pid);
};

// One line received on /dev/log, as the C library's syslog() sends it:
// "<priority>Mmm dd hh:mm:ss identity[pid]: text".
struct LogLine {
    int priority = -1;    // facility * 8 + severity: 30 info, 28 warning, 27 error of the daemon facility
    std::string identity; // without the "[pid]"
    int pid = -1;         // -1 unless the line carried one
    std::string text;
    std::string raw; // the whole datagram

    // "<30>rozadezod: text": what tests usually compare.
    std::string brief() const;
};
std::ostream& operator<<(std::ostream& out, const LogLine& line);

// Reads what reached /dev/log, in the order it arrived.
class SysLogReceiver {
public:
    // The next line, waiting up to timeoutMs; nothing on time-out.
    static std::optional<LogLine> next(int timeoutMs);
    // Lines until count have arrived or timeoutMs ran out; fewer on time-out.
    static std::vector<LogLine> collect(size_t count, int timeoutMs);
    // Reads until a line satisfies match, up to timeoutMs; the lines read before it go to
    // skipped (if given). Nothing on time-out.
    static std::optional<LogLine> waitFor(const std::function<bool(const LogLine&)>& match, int timeoutMs,
                                          std::vector<LogLine>* skipped = nullptr);
    // Everything that has arrived so far, without waiting.
    static std::vector<LogLine> drain();
    // Parses one datagram (public for the receiver's own tests).
    static LogLine parse(const std::string& datagram);
};

struct ProcessOptions {
    ProcessOptions() = default;
    ProcessOptions(std::vector<std::string> programArguments,
                   std::vector<std::string> programEnvironment = {})
        : arguments(std::move(programArguments)), environment(std::move(programEnvironment)) {}

    std::vector<std::string> arguments;   // argv[1] onwards; argv[0] is the path
    std::vector<std::string> environment; // "NAME=value" entries; empty by default
    uid_t uid = static_cast<uid_t>(-1);   // -1: keep the test's user
    gid_t gid = static_cast<gid_t>(-1);   // -1: keep the test's group
    std::string directory;                // working directory; empty: keep the test's
    std::string argv0;                    // replaces argv[0] when not empty

    // This set of options, run as nobody (65534:65534, no supplementary groups).
    ProcessOptions& asNobody();
};

// The outcome of a finished process.
struct ProcessResult {
    std::string out;       // what it wrote to stdout
    std::string err;       // what it wrote to stderr
    int status = -1;       // the raw waitpid status; -1 if it never ended
    bool timedOut = false; // killed with SIGKILL after the deadline

    int exitStatus() const;   // -1 unless it exited
    int signalNumber() const; // 0 unless a signal ended it
    // "exited with status 3", "killed by signal 9", "did not end": readable in test failures.
    std::string describe() const;
};

// A process started by the test. The destructor kills (SIGKILL) and reaps it if it still runs.
class ChildProcess {
public:
    // Runs path (execve) with the options. An exec failure (missing program, no permission,
    // user switch refused) is reported as a gtest failure and the process ends with status 127.
    ChildProcess(const std::string& path, const ProcessOptions& options = ProcessOptions());
    // Runs body in a forked child (after the user and directory switch); its result is the
    // exit status. Stdout and stderr are flushed before the child ends.
    ChildProcess(const std::function<int()>& body, const ProcessOptions& options = ProcessOptions());
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return _pid; }
    // kill(pid, signal); false if that failed (also after the process was reaped).
    bool signal(int signal);
    // Waits until the process ends, collecting its output; false if timeoutMs ran out first.
    bool wait(int timeoutMs);
    bool hasEnded() const { return _ended; }
    // Waits up to timeoutMs, kills the process if it still runs, and gives the outcome.
    ProcessResult finish(int timeoutMs = 30000);
    // The output collected so far (reads what is waiting in the pipes first).
    const std::string& out();
    const std::string& err();
    // The raw waitpid status; -1 while running.
    int status() const { return _status; }

private:
    void start(const std::string* path, const std::function<int()>* body, const ProcessOptions& options);
    void readAvailable(int waitMs);

    pid_t _pid = -1;
    int _outPipe = -1;
    int _errPipe = -1;
    bool _ended = false;
    bool _timedOut = false;
    int _status = -1;
    std::string _out;
    std::string _err;
};

// Starts path, waits up to timeoutMs (then kills it) and gives the outcome.
ProcessResult runProgram(const std::string& path, const ProcessOptions& options = ProcessOptions(),
                         int timeoutMs = 30000);

// Polls condition every intervalMs until it holds or timeoutMs ran out; returns its last value.
bool pollUntil(const std::function<bool()>& condition, int timeoutMs, int intervalMs = 10);

// Writes text to path (created or truncated, with mode), creating missing parent directories.
// A failure is a gtest failure; returns whether it worked.
bool writeFile(const std::string& path, const std::string& text, mode_t mode = 0644);
// Creates path and its missing parents with mode.
bool makeDirectories(const std::string& path, mode_t mode = 0755);
// The whole content of path; nothing if it cannot be read.
std::optional<std::string> readFile(const std::string& path);
// Writes pid in decimal and a newline to path, as the daemons do.
bool writePidFile(const std::string& path, pid_t pid);

// A pid file that this test process keeps locked with flock(LOCK_EX), as a running daemon
// does, so that the monitor's lock probe finds the daemon running. The descriptor is
// close-on-exec; the lock goes when the object does.
class LockedPidFile {
public:
    LockedPidFile(const std::string& path, pid_t pid);
    LockedPidFile(const LockedPidFile&) = delete;
    LockedPidFile& operator=(const LockedPidFile&) = delete;
    ~LockedPidFile();
    bool isLocked() const { return _fd >= 0; }
    // Drops the lock and closes the file (the file stays).
    void release();

private:
    int _fd = -1;
};
