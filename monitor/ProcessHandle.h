// A handle on one process through a pidfd, opened at construction, so that
// its signals and the wait for its end reach that process and never one that
// took over its pid meanwhile. Only a kernel without pidfds (ENOSYS, before
// 5.3) makes it fall back to the bare pid: kill, and a plain sleep where the
// wait would be. Owns its descriptor. Single-threaded.
#pragma once

#include <sys/types.h>

class ProcessHandle {
public:
    explicit ProcessHandle(pid_t pid);
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle();

    pid_t pid() const { return _pid; }

    // The errno of the failed pidfd_open, or 0: ESRCH when the process was
    // gone before the handle was made, ENOSYS without pidfds.
    int openError() const { return _openError; }

    // Sends signal to the process. Returns 0, or the errno of the failure
    // (ESRCH once the process is gone); with a failed pidfd_open other than
    // ENOSYS, that open's errno, and nothing is sent.
    int sendSignal(int signal);

    // Waits until the process has ended or milliseconds have passed; true if
    // it has ended. Without a pidfd it sleeps the whole time and answers false.
    bool waitForEnd(int milliseconds);

    // True once the process has ended, without waiting; false without a pidfd.
    bool hasEnded() const;

private:
    pid_t _pid;
    int _pidfd;     // -1: no handle; signals go by the pid only after ENOSYS
    int _openError; // errno of pidfd_open, or 0
};
