#include "ProcessHandle.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "lang/Thread.h"
#include "util/MonotonicDeadline.h"

ProcessHandle::ProcessHandle(pid_t pid) : _pid(pid) {
    _pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    _openError = _pidfd < 0 ? errno : 0;
}

ProcessHandle::~ProcessHandle() {
    if (_pidfd >= 0)
        close(_pidfd);
}

int ProcessHandle::sendSignal(int signal) {
    if (_pidfd >= 0)
        return syscall(SYS_pidfd_send_signal, _pidfd, signal, nullptr, 0) == 0 ? 0 : errno;
    // Whatever made the open fail (the process gone, no descriptor left) would
    // let a bare kill reach a process that took over the pid.
    if (_openError != ENOSYS)
        return _openError;
    return kill(_pid, signal) == 0 ? 0 : errno;
}

bool ProcessHandle::waitForEnd(int milliseconds) {
    if (_pidfd < 0) {
        Thread::sleep(milliseconds);
        return false;
    }
    // The descriptor turns readable when the process ends, before its parent
    // has reaped it. A signal that cuts the poll short leaves the rest.
    MonotonicDeadline deadline(milliseconds);
    for (int left = milliseconds; left > 0; left = deadline.millisecondsLeft()) {
        pollfd watched{_pidfd, POLLIN, 0};
        int ready = poll(&watched, 1, left);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR) {
            Thread::sleep(deadline.millisecondsLeft());
            return false;
        }
    }
    return false;
}

bool ProcessHandle::hasEnded() const {
    pollfd watched{_pidfd, POLLIN, 0};
    return _pidfd >= 0 && poll(&watched, 1, 0) > 0;
}
