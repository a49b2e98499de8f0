// Processes started by a test: a program (or a function in a forked child) with its own arguments,
// environment (empty unless given), user, working directory and a process group of its own, with
// stdin on /dev/null and stdout and stderr captured; it can be signalled and waited for against a
// deadline. runProgram() does all of that in one call. A step that fails is reported through the
// sandbox's failure handler (a gtest failure in the tests). Main thread only.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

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
    // user switch refused) is reported as a failure and the process ends with status 127.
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
