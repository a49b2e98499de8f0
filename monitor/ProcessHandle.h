// A handle on one process through a pidfd, where the kernel has them, so that
// its signals and the wait for its end reach that process and never one that
// took over its pid meanwhile. Without pidfds (ENOSYS on kernels before 5.3,
// or no descriptor left) it falls back to the bare pid: kill, and a plain
// sleep where the wait would be. Owns its descriptor. Single-threaded.
#pragma once

#include <sys/types.h>

class ProcessHandle {
public:
    explicit ProcessHandle(pid_t pid);
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle();

    // Sends signal to the process. Returns 0, or the errno of the failure
    // (ESRCH once the process is gone).
    int sendSignal(int signal);

    // Waits until the process has ended or milliseconds have passed; true if
    // it has ended. Without a pidfd it sleeps the whole time and answers false.
    bool waitForEnd(int milliseconds);

private:
    pid_t _pid;
    int _pidfd; // -1: signals and waits go by the pid
};
