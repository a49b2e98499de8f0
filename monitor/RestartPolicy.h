// What the supervisor does when its daemon has ended: stop with a status, or
// restart it after the pause. A pure function of the wait status, so the
// table of ends can be tested without processes.
#pragma once

struct DaemonEnd {
    bool exited;          // true: exited with `code`; false: killed by signal `code`
    int code;             // exit status or signal number
    bool restart;         // restart the daemon after the pause
    int supervisorStatus; // the supervisor's exit status when not restarting
    bool alwaysLogged;    // logged without debug mode too
};

// Exit status 0 or 2 and death by SIGKILL are final (the supervisor ends with
// the status, or 3 after SIGKILL); every other end means a restart, and such
// ends are always logged.
DaemonEnd classifyDaemonEnd(int waitStatus);
