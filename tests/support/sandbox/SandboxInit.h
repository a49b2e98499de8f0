// The sandbox's processes. Entering makes a PID namespace and splits the entering process in three:
//
// - the host side (the original process, outside the namespace) waits for the test process,
//   passes the signals it gets on to it, and ends the same way it did: same exit status, or
//   killed by the same signal. It never returns;
// - pid 1 of the namespace, the sandbox's init: it reaps the orphans of the namespace and moves
//   every datagram of /dev/log into a pipe at once. A kill(-1, SIGKILL) inside does not reach it,
//   and when it ends the kernel kills everything left in the namespace. It ends with the host
//   side (its lifeline pipe closes) or when the host side kills it after the test process ended;
// - the test process, the only one that returns, with the read end of the log pipe.
//
// Call from a process with one thread, after the mount namespace is in place.
#pragma once

#include <string>

namespace sandboxdetail {

// Runs as described above; returns in the test process the log pipe's read end. Returns -1 with
// why set, in the calling process, if a step fails before the test process exists.
int enterPidNamespace(int logSocket, std::string& why);

} // namespace sandboxdetail
