// Sandbox: runs tests in private namespaces with their own processes, /run, /dev and system log;
// this is its core, without the test framework, which the demo uses too (tests include Sandbox.h).
//
// The namespaces are entered by the sandbox main (tests/support/sandbox/SandboxMain.cpp) before
// gtest starts and before any thread exists; they last for the whole test program and hold every
// process the tests start. The host's /run, /dev and processes are never touched.
// All classes here are for the test's main thread only.
//
// What the namespaces hold:
// - A PID namespace: the test process and its descendants see only each other and the sandbox's
//   own pid 1 (SandboxInit.h), and a fresh /proc shows just them. A pid written in a stale pid
//   file can name no process of the host.
// - "/" and everything below it re-mounted private (recursively): no mount made here reaches
//   the host.
// - A fresh tmpfs on /run (/var/run is a link to it on Debian; if it is not, /var/run gets a
//   tmpfs of its own).
// - A read-only copy of the built programs and example daemons in /run/sandbox-programs, which
//   every user can reach wherever the build tree lies (programPath()).
// - A fresh tmpfs on /dev with the host's null, zero, full, random, urandom and tty (those that
//   exist) bind-mounted back, an empty tmpfs /dev/shm, and the links fd, stdin, stdout, stderr.
// - A real AF_UNIX SOCK_DGRAM receiver bound at /dev/log (mode 0666, so unprivileged children
//   can log too), read by pid 1; the test reads the lines with SysLogReceiver.
//
// Processes: ChildProcess and runProgram() (ChildProcess.h). Sandbox::killOtherProcesses() ends
// everything else in the namespace (supervisors and daemons that outlived their test);
// Sandbox::reset() does that, empties /run and drops old log lines. Sandbox::processesNamed() and
// parentOf() find the supervisor a start left behind. Files: SandboxFiles.h.
#pragma once

#include "ChildProcess.h"
#include "SandboxFiles.h"
#include "SysLogReceiver.h"

#include <sys/types.h>

#include <string>
#include <vector>

class Sandbox {
public:
    static constexpr uid_t nobodyUid = 65534;
    static constexpr gid_t nobodyGid = 65534;

    // Makes the namespaces, the mounts, the programs' copy and the log receiver, and returns in
    // the test process, pid 2 of the new PID namespace; the calling process waits outside and
    // ends as the test process does (SandboxInit.h). Call once, from main, before any thread
    // exists. Returns false in the calling process (left as it was, as far as it got) when not
    // root or when a step fails; whyInactive() then tells why.
    static bool enter();
    static bool isActive();
    // True if entering was tried as root and failed.
    static bool mustBeActive();
    static std::string whyInactive();
    // Where the helpers report a failed step; by default a line on stderr. The test main sends
    // them to gtest.
    static void setFailureHandler(void (*handler)(const std::string& text));

    // Ends (kill(-1, SIGKILL)) every process of the namespace but this one and pid 1, then waits
    // until they are gone or zombies, up to timeoutMs. Returns false on time-out.
    static bool killOtherProcesses(int timeoutMs = 5000);
    // killOtherProcesses(), then removes everything below /run (but the programs' copy) and drops
    // every log line sent before the call, also those still on their way (a marker line sent to
    // /dev/log is awaited). Call it at the start of each test.
    static void reset();

    // The sandbox's copy of the built program or example daemon name, in a directory that every
    // user can reach; the directory itself (with a trailing "/") for an empty name.
    static std::string programPath(const std::string& name);
    // How the host sees path (absolute): for checks that something did not reach the host. Only
    // valid in the test process while the sandbox is active; never write there.
    static std::string hostPath(const std::string& path);
    // True while pid names a process that has not ended (zombies count as ended).
    static bool processIsAlive(pid_t pid);
    // The live processes of the namespace whose command name (/proc/PID/comm, at most 15
    // characters) is name, in increasing pid order; this process and pid 1 excluded. Finds the
    // supervisor ("rozadezod") and the daemon ("ruvud") that a start command left behind.
    static std::vector<pid_t> processesNamed(const std::string& name);
    // The parent of pid, or -1 if it is gone; 0 for pid 1 and for this process, whose parents
    // are outside the namespace.
    static pid_t parentOf(pid_t pid);
};
