#include "DaemonLaunch.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "CloseOnExec.h"
#include "MonitorLog.h"
#include "lang/Throwable.h"
#include "lib/status.h"

namespace {

// An ignored or caught signal survives execv as ignored, and a blocked one
// stays blocked: a caller with SIGTERM blocked would leave a daemon that
// --stop cannot end. Dispositions go first, while the child still has the
// forwarded signals blocked, so no handler of the supervisor runs here.
void restoreDefaultSignals() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal = 1; signal < NSIG; signal++)
        if (signal != SIGKILL && signal != SIGSTOP)
            sigaction(signal, &standard, nullptr); // EINVAL for the C library's own: nothing to restore
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

} // namespace

void launchDaemon(const String& path) {
    setsid();
    restoreDefaultSignals();
    markDescriptorsCloseOnExec();
    if (monitorDebug)
        monitorLog.Write(SysLog::SevInfo, "executing %s", path.pointer);
    char* const arguments[] = {const_cast<char*>(path.pointer), nullptr};
    execv(path.pointer, arguments);
    throw RuntimeException::withStatus("error executing", errno);
}
