#include "SandboxInit.h"

#include "SandboxDetail.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace sandboxdetail {

namespace {

// The signals the host side passes on to the test process: what a terminal, ctest or a
// person ending a run would send.
const int forwardedSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};

// Datagrams framed for the pipe (a 4-byte length, then the bytes), not yet written.
class PendingFrames {
public:
    bool empty() const { return _start == _bytes.size(); }
    void add(const char* datagram, unsigned length) {
        _bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
        _bytes.append(datagram, length);
    }
    // Writes what the pipe takes now; false once the reader is gone.
    bool writeTo(int fd) {
        while (!empty()) {
            ssize_t written = write(fd, _bytes.data() + _start, _bytes.size() - _start);
            if (written < 0)
                return errno == EAGAIN || errno == EINTR;
            _start += static_cast<size_t>(written);
        }
        _bytes.clear();
        _start = 0;
        return true;
    }

private:
    std::string _bytes;
    size_t _start = 0; // keeps dropping written bytes O(1)
};

// Pid 1: never blocks on anything but poll, so a test that does not read the log for a while
// delays neither the writers nor the reaping of orphans.
[[noreturn]] void runInit(int logSocket, int pipeFd, int lifeline) {
    // A session of its own: signals the tests send to their process groups do not reach it.
    setsid();
    signal(SIGPIPE, SIG_IGN);
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childEnded, nullptr);
    int childSignals = signalfd(-1, &childEnded, SFD_CLOEXEC | SFD_NONBLOCK);
    if (childSignals < 0)
        _exit(1);
    fcntl(pipeFd, F_SETFL, O_NONBLOCK);
    PendingFrames pending;
    bool relaying = true;
    static char buffer[256 * 1024];
    for (;;) {
        struct pollfd fds[4] = {{lifeline, POLLIN, 0},
                                {childSignals, POLLIN, 0},
                                {logSocket, POLLIN, 0},
                                {pipeFd, static_cast<short>(pending.empty() ? 0 : POLLOUT), 0}};
        if (poll(fds, relaying ? 4 : 2, -1) < 0 && errno != EINTR)
            _exit(1);
        // The host side is gone: ending here ends every process of the namespace.
        if (fds[0].revents)
            _exit(0);
        if (fds[1].revents) {
            struct signalfd_siginfo info;
            while (read(childSignals, &info, sizeof info) > 0) {
            }
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
        }
        if (!relaying)
            continue;
        ssize_t size;
        while ((size = recv(logSocket, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0)
            pending.add(buffer, static_cast<unsigned>(size));
        // The test process is gone once the pipe has no reader; the host side ends pid 1 soon.
        relaying = !(fds[3].revents & POLLERR) && pending.writeTo(pipeFd);
    }
}

// Passes signals on to the test process until it ended, ends pid 1, then ends as the test
// process did.
[[noreturn]] void runHostSide(pid_t init, pid_t test, const sigset_t& waited) {
    int status = 0;
    for (;;) {
        int signalNumber = sigwaitinfo(&waited, nullptr);
        if (signalNumber == SIGCHLD) {
            if (waitpid(test, &status, WNOHANG) == test)
                break;
        } else if (signalNumber > 0) {
            kill(test, signalNumber);
        }
    }
    kill(init, SIGKILL);
    while (waitpid(init, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        int signalNumber = WTERMSIG(status);
        signal(signalNumber, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signalNumber);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        raise(signalNumber);
        _exit(128 + signalNumber);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

} // namespace

int enterPidNamespace(int logSocket, std::string& why) {
    int logPipe[2], lifeline[2];
    if (pipe2(logPipe, O_CLOEXEC) != 0) {
        why = describeErrno("pipe for the log");
        return -1;
    }
    if (pipe2(lifeline, O_CLOEXEC) != 0) {
        why = describeErrno("lifeline pipe");
        close(logPipe[0]);
        close(logPipe[1]);
        return -1;
    }
    fcntl(logPipe[1], F_SETPIPE_SZ, 1 << 20);
    auto closeAll = [&] {
        for (int fd : {logPipe[0], logPipe[1], lifeline[0], lifeline[1]})
            close(fd);
    };
    // The next child is pid 1 of the new namespace; later children join it.
    if (unshare(CLONE_NEWPID) != 0) {
        why = describeErrno("unshare(CLONE_NEWPID)");
        closeAll();
        return -1;
    }
    fflush(stdout);
    fflush(stderr);
    pid_t init = fork();
    if (init < 0) {
        why = describeErrno("forking pid 1");
        closeAll();
        return -1;
    }
    if (init == 0) {
        close(logPipe[0]);
        close(lifeline[1]);
        runInit(logSocket, logPipe[1], lifeline[0]);
    }
    close(logSocket);
    close(logPipe[1]);
    close(lifeline[0]);
    // Blocked before the fork, so that none arrives between it and the wait.
    sigset_t waited, previous;
    sigemptyset(&waited);
    sigaddset(&waited, SIGCHLD);
    for (int signalNumber : forwardedSignals)
        sigaddset(&waited, signalNumber);
    sigprocmask(SIG_BLOCK, &waited, &previous);
    pid_t test = fork();
    if (test < 0) {
        why = describeErrno("forking the test process");
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        kill(init, SIGKILL);
        waitpid(init, nullptr, 0);
        close(logPipe[0]);
        close(lifeline[1]);
        return -1;
    }
    if (test == 0) {
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        close(lifeline[1]);
        return logPipe[0];
    }
    close(logPipe[0]);
    runHostSide(init, test, waited);
}

} // namespace sandboxdetail
