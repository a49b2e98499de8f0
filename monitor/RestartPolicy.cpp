#include "RestartPolicy.h"

#include <signal.h>
#include <sys/wait.h>

#include "ExitStatus.h"

DaemonEnd classifyDaemonEnd(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        int status = WEXITSTATUS(waitStatus);
        bool final = status == 0 || status == 2;
        return DaemonEnd{true, status, !final, final ? status : 0, !final};
    }
    int signal = WTERMSIG(waitStatus);
    bool final = signal == SIGKILL;
    return DaemonEnd{false, signal, !final, final ? ExitFailed : 0, !final};
}
