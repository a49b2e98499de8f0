/*
 * Forks a child, wires its standard streams to pipes, and collects its output and wait status for
 * a test. Both constructors go through start(), which returns only after the child has reached
 * execve, begun its function body or reported a failed step. From then on wait() alternates a
 * non-blocking waitpid with readAvailable(), which moves pipe data into the output strings.
 * finish() adds the time-out kill, and the destructor reaps whatever is still running. A reaped
 * pid is marked by _ended, which stops later kills and waits from using it.
 */
#include "ChildProcess.h"

#include "SandboxCore.h"
#include "SandboxDetail.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

using sandboxdetail::describeErrno;
using sandboxdetail::nowMs;
using sandboxdetail::remainingMs;
using sandboxdetail::reportFailure;
using sandboxdetail::writeAll;

ProcessOptions& ProcessOptions::asNobody() {
    uid = Sandbox::nobodyUid;
    gid = Sandbox::nobodyGid;
    return *this;
}

// A raw status of 768 (3 * 256) gives 3; a process killed by a signal gives -1, as does one
// without a status.
int ProcessResult::exitStatus() const {
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ProcessResult::signalNumber() const {
    return status != -1 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::string ProcessResult::describe() const {
    if (status == -1)
        return "did not end";
    std::string text;
    if (WIFEXITED(status))
        text = "exited with status " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        text = "killed by signal " + std::to_string(WTERMSIG(status));
    else
        text = "ended with wait status " + std::to_string(status);
    return timedOut ? text + " after the time-out" : text;
}

namespace {

// What the child reports through the close-on-exec error pipe before it dies.
struct StartFailure {
    int step; // index into startSteps
    int error;
};
// failStart() callers pass the index as a literal, so the order here must match them; it is not
// the order in which the steps run.
const char* const startSteps[] = {"setgroups", "setgid", "setuid", "chdir", "execve", "opening /dev/null"};

[[noreturn]] void failStart(int errorPipe, int step) {
    // errno is saved first, before the write can change it.
    StartFailure failure = {step, errno};
    writeAll(errorPipe, reinterpret_cast<const char*>(&failure), sizeof failure);
    _exit(127);
}

} // namespace

ChildProcess::ChildProcess(const std::string& path, const ProcessOptions& options) {
    start(&path, nullptr, options);
}

ChildProcess::ChildProcess(const std::function<int()>& body, const ProcessOptions& options) {
    start(nullptr, &body, options);
}

void ChildProcess::start(const std::string* path, const std::function<int()>* body,
                         const ProcessOptions& options) {
    // Everything the child needs is prepared before fork: between fork and execve it calls
    // only async-signal-safe functions.
    std::vector<std::string> argumentTexts;
    if (path)
        argumentTexts.push_back(options.argv0.empty() ? *path : options.argv0);
    argumentTexts.insert(argumentTexts.end(), options.arguments.begin(), options.arguments.end());
    // These pointers lead into the strings' own buffers, so neither text vector may change after
    // this point. The child has its own copy of that memory after fork.
    std::vector<char*> argv, envp;
    for (std::string& text : argumentTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentTexts = options.environment;
    for (std::string& text : environmentTexts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    int outPipe[2], errPipe[2], errorPipe[2];
    // Close-on-exec applies to these descriptors, not to the copies dup2 makes, so the program
    // keeps only descriptors 1 and 2 as its ends of the output pipes.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 ||
        pipe2(errorPipe, O_CLOEXEC) != 0) {
        reportFailure(describeErrno("pipe"));
        return;
    }
    // Text still buffered here would be duplicated by fork, and the child's own flush would then
    // put it into the captured output.
    fflush(stdout);
    fflush(stderr);
    _pid = fork();
    if (_pid < 0) {
        reportFailure(describeErrno("fork"));
        return;
    }
    if (_pid == 0) {
        // A process group of its own: a signal sent to the group of the program under test
        // never reaches the test runner.
        setpgid(0, 0);
        // The signal mask survives both fork and execve; a signal blocked in the test would stay
        // blocked in the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Ignored signals stay ignored across execve; the program gets the defaults.
        for (int signalNumber = 1; signalNumber < NSIG; signalNumber++) {
            struct sigaction action;
            if (sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
                ::signal(signalNumber, SIG_DFL);
        }
        int input = open("/dev/null", O_RDONLY);
        if (input < 0)
            failStart(errorPipe[1], 5);
        dup2(input, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // If the test itself had stdin closed, open may have returned 0, which must then stay
        // open.
        if (input > 2)
            close(input);
        // Nothing else of the test runner leaks into the program; the error pipe closes on exec.
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        // The groups go before the user: once setuid has given up root, setgroups and setgid would
        // be refused.
        if (options.gid != static_cast<gid_t>(-1)) {
            if (setgroups(0, nullptr) != 0)
                failStart(errorPipe[1], 0);
            if (setgid(options.gid) != 0)
                failStart(errorPipe[1], 1);
        }
        if (options.uid != static_cast<uid_t>(-1) && setuid(options.uid) != 0)
            failStart(errorPipe[1], 2);
        // Runs after the user switch, so the new user needs access to the directory.
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0)
            failStart(errorPipe[1], 3);
        if (body) {
            // No execve will close this end, and the parent's read would otherwise block until the
            // body had finished.
            close(errorPipe[1]);
            int result = (*body)();
            fflush(stdout);
            fflush(stderr);
            // _exit skips the exit handlers and static destructors inherited from the test, hence
            // the explicit flushes.
            _exit(result);
        }
        execve(path->c_str(), argv.data(), envp.data());
        failStart(errorPipe[1], 4);
    }
    // While the parent held these write ends, its reads would never see end of file, and the read
    // of the error pipe below could block forever.
    close(outPipe[1]);
    close(errPipe[1]);
    close(errorPipe[1]);
    _outPipe = outPipe[0];
    _errPipe = errPipe[0];
    // Lets readAvailable() drain a pipe until EAGAIN instead of hanging on an empty one.
    fcntl(_outPipe, F_SETFL, O_NONBLOCK);
    fcntl(_errPipe, F_SETFL, O_NONBLOCK);

    // The error pipe closes without data once execve succeeded (or the body runs).
    StartFailure failure;
    ssize_t size;
    do
        size = read(errorPipe[0], &failure, sizeof failure);
    while (size < 0 && errno == EINTR);
    close(errorPipe[0]);
    // A failed start leaves _pid set, so the child is still reaped as usual, with exit status 127.
    if (size == static_cast<ssize_t>(sizeof failure))
        reportFailure("starting " + (path ? *path : std::string("a function")) + ": " +
                      startSteps[failure.step] + " failed: " + strerror(failure.error));
}

ChildProcess::~ChildProcess() {
    if (_pid > 0 && !_ended) {
        kill(_pid, SIGKILL);
        int status;
        while (waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (_outPipe >= 0)
        close(_outPipe);
    if (_errPipe >= 0)
        close(_errPipe);
}

bool ChildProcess::signal(int signal) {
    // After reaping, the kernel may give the pid to another process, so nothing is sent once
    // _ended is set.
    return _pid > 0 && !_ended && kill(_pid, signal) == 0;
}

void ChildProcess::readAvailable(int waitMs) {
    struct pollfd fds[2];
    int count = 0;
    for (int fd : {_outPipe, _errPipe}) {
        if (fd >= 0)
            fds[count++] = {fd, POLLIN, 0};
    }
    if (count == 0) {
        // Both pipes are closed (the process and all its heirs let go of them); still wait.
        poll(nullptr, 0, waitMs);
        return;
    }
    if (poll(fds, static_cast<nfds_t>(count), waitMs) <= 0)
        return;
    char buffer[16384];
    // Both pipes are tried whichever one woke poll; an empty one just gives EAGAIN.
    for (int* fd : {&_outPipe, &_errPipe}) {
        while (*fd >= 0) {
            ssize_t size = read(*fd, buffer, sizeof buffer);
            if (size > 0) {
                (fd == &_outPipe ? _out : _err).append(buffer, static_cast<size_t>(size));
                continue;
            }
            // End of file or a real error retires the descriptor; -1 makes later calls and the
            // destructor skip it.
            if (size == 0 || (errno != EAGAIN && errno != EINTR)) {
                close(*fd);
                *fd = -1;
            }
            if (size < 0 && errno == EINTR)
                continue;
            break;
        }
    }
}

bool ChildProcess::wait(int timeoutMs) {
    // No child was created, and start() has already reported why.
    if (_pid <= 0)
        return true;
    long long deadline = nowMs() + timeoutMs;
    while (!_ended) {
        int status;
        pid_t result = waitpid(_pid, &status, WNOHANG);
        if (result == _pid) {
            _ended = true;
            _status = status;
            break;
        }
        if (result < 0 && errno != EINTR) {
            reportFailure(describeErrno("waitpid"));
            // Ends the loop with _status still -1, which describe() words as "did not end".
            _ended = true;
            break;
        }
        // Checked after waitpid, so even a time-out of 0 notices a process that has already ended.
        int left = remainingMs(deadline);
        if (left == 0)
            return false;
        // poll does not report the process's end while an heir holds the pipes, so waitpid gets
        // another turn after at most 5 ms. Reading meanwhile keeps the child from blocking on a
        // full pipe.
        readAvailable(left < 5 ? left : 5);
    }
    // What the process wrote before it ended is in the pipes now; heirs that still hold them
    // (a supervisor it forked) are not waited for.
    readAvailable(0);
    return true;
}

ProcessResult ChildProcess::finish(int timeoutMs) {
    if (!wait(timeoutMs)) {
        _timedOut = true;
        kill(_pid, SIGKILL);
        // Reaps the killed process, so that the result normally carries signal 9 rather than -1.
        wait(10000);
    }
    ProcessResult result;
    result.out = _out;
    result.err = _err;
    result.status = _status;
    result.timedOut = _timedOut;
    return result;
}

const std::string& ChildProcess::out() {
    // Output accumulates from the start and is not consumed; the returned reference sees later
    // additions too.
    readAvailable(0);
    return _out;
}

const std::string& ChildProcess::err() {
    readAvailable(0);
    return _err;
}

ProcessResult runProgram(const std::string& path, const ProcessOptions& options, int timeoutMs) {
    ChildProcess child(path, options);
    return child.finish(timeoutMs);
}

bool pollUntil(const std::function<bool()>& condition, int timeoutMs, int intervalMs) {
    long long deadline = nowMs() + timeoutMs;
    for (;;) {
        if (condition())
            return true;
        int left = remainingMs(deadline);
        // One last test, since the condition may have come true during the final sleep.
        if (left == 0)
            return condition();
        // The last sleep is cut to fit: 25 ms at an interval of 10 gives sleeps of about 10, 10
        // and 5.
        poll(nullptr, 0, left < intervalMs ? left : intervalMs);
    }
}
