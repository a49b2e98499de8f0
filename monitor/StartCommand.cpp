#include "StartCommand.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "MonitorLog.h"
#include "PidFileLock.h"
#include "StartupWait.h"
#include "Supervisor.h"
#include "lib/status.h"

void runStartCommand(const char* monitorPath, const String& daemonName, const String& pidFile) {
    // Fails only when this process already leads a process group.
    setsid();
    Status opened = monitorLog.Open("rozadezod");
    if (opened != StatusOk) {
        fprintf(stderr, "Error opening syslog, status = %s", opened.toString().pointer);
        exit(3);
    }
    if (isPidFileLocked(pidFile))
        return;
    pid_t supervisor = fork();
    if (supervisor < 0) {
        monitorLog.Write(SysLog::SevError, "error self-forking, status = %s",
                         Status(errno).toString().pointer);
        exit(3);
    }
    if (supervisor == 0)
        runSupervisor(monitorPath, daemonName, pidFile);
    runStartupWait(supervisor, daemonName);
}
