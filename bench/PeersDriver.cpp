// Measures rozadezod beside the supervisors an administrator would pick
// instead (runit's runsv, daemontools' supervise, s6-supervise, and dpkg's
// start-stop-daemon for the stop alone), all on the example daemon zolthttpd
// in the tests' sandbox, and prints one table. Run by bench/peers as root.
//
// The idle, signal and stop measurements run one supervisor at a time in the
// sandbox itself; then the crash-restart cycles of every supervisor run side
// by side, each in a mount namespace of its own below the sandbox (its own
// /run).

#include "ChildProcess.h"
#include "SandboxCore.h"
#include "SupervisorMeasures.h"
#include "SysLogReceiver.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string daemonWord = exampleDaemon().word;
const std::string daemonComm = daemonWord + "\n";
const std::string pidFile = exampleDaemon().pidFile;
const std::string serviceDirectory = "/run/peers/" + daemonWord;
// A hundred unless the command line gives another count.
int restartCycles = 100;

enum class Kind { Rozadezod, Runit, Daemontools, S6, StartStopDaemon };

struct Peer {
    Kind kind;
    const char* supervisor; // the resident process, as the table names it
    const char* stopShown;  // the stop command, as the table names it
    int pauseMs;            // its own pause before restarting a daemon that ran for a while (s6: as seen)
    int upBeforeCrashMs;    // long enough that no minimum spacing of starts applies
};

const Peer peers[] = {
    {Kind::Rozadezod, "rozadezod", "rozadezod --stop", 5000, 100},
    {Kind::Runit, "runsv", "sv stop", 0, 1100},
    {Kind::Daemontools, "supervise", "svc -d", 0, 1100},
    {Kind::S6, "s6-supervise", "s6-svc -wD -d", 1000, 1100},
    {Kind::StartStopDaemon, "(none)", "start-stop-daemon --stop --retry", 0, 0},
};

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void sleepMs(int milliseconds) {
    usleep(static_cast<useconds_t>(milliseconds) * 1000);
}

int openPidfd(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// The moment the process behind pidfd ends, waiting up to timeoutMs.
Clock::time_point waitForEnd(int pidfd, int timeoutMs) {
    pollfd watched{pidfd, POLLIN, 0};
    poll(&watched, 1, timeoutMs);
    return Clock::now();
}

// The live zolthttpd whose pid the pid file holds, if it is not excluded.
pid_t runningDaemon(pid_t excluded) {
    std::optional<std::string> text = readFile(pidFile);
    if (!text)
        return -1;
    const pid_t pid = static_cast<pid_t>(atoi(text->c_str()));
    if (pid <= 0 || pid == excluded || !Sandbox::processIsAlive(pid))
        return -1;
    std::optional<std::string> comm = readFile("/proc/" + std::to_string(pid) + "/comm");
    return comm && *comm == daemonComm ? pid : -1;
}

// Polls every millisecond for a daemon other than excluded; -1 on time-out.
pid_t waitForDaemon(pid_t excluded, int timeoutMs) {
    pid_t found = -1;
    pollUntil([&] { return (found = runningDaemon(excluded)) > 0; }, timeoutMs, 1);
    return found;
}

// Polls every millisecond for a child of supervisor other than excluded that
// runs the daemon's program: the moment of a restart is the daemon's exec,
// before its own start-up. -1 on time-out.
pid_t waitForChild(pid_t supervisor, pid_t excluded, int timeoutMs) {
    const std::string children =
        "/proc/" + std::to_string(supervisor) + "/task/" + std::to_string(supervisor) + "/children";
    pid_t found = -1;
    pollUntil(
        [&] {
            std::istringstream pids(readFile(children).value_or(""));
            for (pid_t pid; pids >> pid;)
                if (pid != excluded && readFile("/proc/" + std::to_string(pid) + "/comm") == daemonComm)
                    return (found = pid) > 0;
            return false;
        },
        timeoutMs, 1);
    return found;
}

ProcessOptions command(std::vector<std::string> arguments) {
    return ProcessOptions(std::move(arguments));
}

// What a peer's own tools do to the daemon: start it under its supervisor,
// stop it, and send it a signal.
class Supervision {
public:
    explicit Supervision(const Peer& peer) : _peer(peer) {}

    // Starts the supervisor and the daemon; the supervisor's pid (0 for
    // start-stop-daemon, which leaves nothing resident).
    pid_t start() {
        if (_peer.kind == Kind::Rozadezod) {
            runProgram(binary("rozadezod"), command({"--start", daemonWord}));
            std::vector<pid_t> found = Sandbox::processesNamed("rozadezod");
            return found.empty() ? -1 : found.front();
        }
        if (_peer.kind == Kind::StartStopDaemon) {
            runProgram("/usr/sbin/start-stop-daemon", command({"--start", "--background", "--pidfile",
                                                               pidFile, "--exec", binary(daemonWord)}));
            return 0;
        }
        writeFile(serviceDirectory + "/run", "#!/bin/sh\nexec " + binary(daemonWord) + "\n", 0755);
        const char* program = _peer.kind == Kind::Runit ? "/usr/bin/runsv"
                              : _peer.kind == Kind::S6  ? "/usr/bin/s6-supervise"
                                                        : "/usr/bin/supervise";
        _supervisor = std::make_unique<ChildProcess>(program, command({serviceDirectory}));
        return _supervisor->pid();
    }

    ProcessOptions stopCommand() const {
        switch (_peer.kind) {
        case Kind::Rozadezod:
            return command({"--stop", daemonWord});
        case Kind::Runit:
            return command({"stop", serviceDirectory});
        case Kind::Daemontools:
            return command({"-d", serviceDirectory});
        case Kind::S6:
            return command({"-wD", "-d", serviceDirectory});
        case Kind::StartStopDaemon:
            break;
        }
        return command({"--stop", "--pidfile", pidFile, "--retry", "TERM/5"});
    }

    std::string stopProgram() const {
        static const char* const programs[] = {"", "/usr/bin/sv", "/usr/bin/svc", "/usr/bin/s6-svc",
                                               "/usr/sbin/start-stop-daemon"};
        return _peer.kind == Kind::Rozadezod ? binary("rozadezod") : programs[static_cast<int>(_peer.kind)];
    }

    // Sends signal the way an administrator would with this peer.
    void signalDaemon(pid_t supervisor, int signal) {
        const bool hangup = signal == SIGHUP;
        switch (_peer.kind) {
        case Kind::Rozadezod:
            kill(supervisor, signal);
            return;
        case Kind::Runit:
            runProgram("/usr/bin/sv", command({hangup ? "hup" : "1", serviceDirectory}));
            return;
        case Kind::Daemontools:
            runProgram("/usr/bin/svc", command({hangup ? "-h" : "-1", serviceDirectory}));
            return;
        case Kind::S6:
            runProgram("/usr/bin/s6-svc", command({hangup ? "-h" : "-1", serviceDirectory}));
            return;
        case Kind::StartStopDaemon:
            runProgram("/usr/sbin/start-stop-daemon",
                       command({"--stop", "--signal", hangup ? "HUP" : "USR1", "--pidfile", pidFile}));
            return;
        }
    }

private:
    const Peer& _peer;
    std::unique_ptr<ChildProcess> _supervisor;
};

// What is measured one supervisor at a time.
struct Single {
    Memory idle;
    Activity idleActivity;
    bool hangupArrives = false;
    bool user1Arrives = false;
    double stopReturnMs = NAN; // after the daemon's end; negative when it returned before
};

bool arrives(Supervision& supervision, pid_t supervisor, pid_t daemon, int signal) {
    SysLogReceiver::drain();
    supervision.signalDaemon(supervisor, signal);
    // The example daemon ends each line with its stamp.
    const std::string text = "received signal " + std::to_string(signal) + " @";
    return SysLogReceiver::waitFor(
               [&](const LogLine& line) {
                   return line.identity == daemonWord && line.pid == daemon && line.text.rfind(text, 0) == 0;
               },
               2000)
        .has_value();
}

// Starts the stop command and gives how long after the daemon's end it
// returned (negative when it returned first).
double stopReturn(Supervision& supervision, pid_t daemon) {
    pollfd ends[2] = {{openPidfd(daemon), POLLIN, 0}, {-1, POLLIN, 0}};
    ChildProcess stop(supervision.stopProgram(), supervision.stopCommand());
    ends[1].fd = openPidfd(stop.pid());
    Clock::time_point endedAt[2];
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while ((ends[0].fd >= 0 || ends[1].fd >= 0) && Clock::now() < deadline) {
        poll(ends, 2, 100);
        for (int index = 0; index < 2; index++) {
            if (ends[index].fd >= 0 && ends[index].revents) {
                endedAt[index] = Clock::now();
                close(ends[index].fd);
                ends[index].fd = -1;
            }
        }
    }
    stop.finish(1000);
    return millisecondsBetween(endedAt[0], endedAt[1]);
}

Single measureOne(const Peer& peer) {
    Single result;
    Sandbox::reset();
    Supervision supervision(peer);
    const pid_t supervisor = supervision.start();
    const pid_t daemon = waitForDaemon(-1, 10000);
    if (daemon < 0) {
        fprintf(stderr, "%s: the daemon did not come up\n", peer.supervisor);
        return result;
    }
    // The start command of rozadezod ends 500 ms after its fork; only then
    // are the pages it shared with the supervisor the supervisor's own.
    sleepMs(1500);
    if (supervisor > 0) {
        result.idle = memoryOf(supervisor);
        const Activity before = activityOf(supervisor);
        sleepMs(10000);
        const Activity after = activityOf(supervisor);
        result.idleActivity = {after.ticks - before.ticks, after.switches - before.switches};
    }
    result.hangupArrives = arrives(supervision, supervisor, daemon, SIGHUP);
    result.user1Arrives = arrives(supervision, supervisor, daemon, SIGUSR1);
    result.stopReturnMs = stopReturn(supervision, daemon);
    Sandbox::killOtherProcesses();
    return result;
}

// What the crash-restart cycles give.
struct Cycles {
    double meanDelayMs = NAN;
    double worstDeviationMs = NAN; // the largest distance from the peer's own pause
    long privateDirtyGrowthKb = 0; // from the first restart to the last
    long rssGrowthKb = 0;
    int completed = 0;
};

// Kills the daemon with SIGSEGV restartCycles times; each delay runs from the
// daemon's end to the exec of its successor.
Cycles runCycles(const Peer& peer) {
    Cycles cycles;
    Supervision supervision(peer);
    const pid_t supervisor = supervision.start();
    pid_t daemon = waitForDaemon(-1, 10000);
    double totalMs = 0;
    Memory first;
    for (int cycle = 0; daemon > 0 && cycle < restartCycles; cycle++) {
        sleepMs(peer.upBeforeCrashMs);
        const int pidfd = openPidfd(daemon);
        kill(daemon, SIGSEGV);
        const Clock::time_point end = waitForEnd(pidfd, 5000);
        close(pidfd);
        if (waitForChild(supervisor, daemon, peer.pauseMs + 10000) < 0)
            break;
        const double delay = millisecondsBetween(end, Clock::now());
        const pid_t next = waitForDaemon(daemon, 10000);
        if (next < 0)
            break;
        totalMs += delay;
        cycles.worstDeviationMs = std::max(std::isnan(cycles.worstDeviationMs) ? 0 : cycles.worstDeviationMs,
                                           std::fabs(delay - peer.pauseMs));
        daemon = next;
        cycles.completed = cycle + 1;
        if (cycle == 0) {
            sleepMs(200);
            first = memoryOf(supervisor);
        }
    }
    sleepMs(200);
    const Memory last = memoryOf(supervisor);
    if (cycles.completed > 0)
        cycles.meanDelayMs = totalMs / cycles.completed;
    cycles.privateDirtyGrowthKb = last.privateDirtyKb - first.privateDirtyKb;
    cycles.rssGrowthKb = last.rssKb - first.rssKb;
    return cycles;
}

// Runs the cycles of peer in a child with a /run of its own; its pid, with
// the read end of the pipe its result comes through.
pid_t startCycles(const Peer& peer, int& resultPipe) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    const pid_t child = fork();
    if (child != 0) {
        close(pipeEnds[1]);
        resultPipe = pipeEnds[0];
        char ready;
        if (read(resultPipe, &ready, 1) != 1)
            return -1;
        return child;
    }
    close(pipeEnds[0]);
    const bool own = unshare(CLONE_NEWNS) == 0 &&
                     mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                     mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0;
    if (write(pipeEnds[1], "r", 1) != 1 || !own)
        _exit(1);
    // The supervisors and daemons of every child share the sandbox's pid
    // namespace: the parent ends them all once every child has reported.
    const Cycles cycles = runCycles(peer);
    char text[160];
    const int length =
        snprintf(text, sizeof text, "%d %.3f %.3f %ld %ld\n", cycles.completed, cycles.meanDelayMs,
                 cycles.worstDeviationMs, cycles.privateDirtyGrowthKb, cycles.rssGrowthKb);
    _exit(write(pipeEnds[1], text, static_cast<size_t>(length)) == length ? 0 : 1);
}

Cycles collectCycles(pid_t child, int resultPipe) {
    Cycles cycles;
    std::string text;
    char buffer[160];
    for (;;) {
        // The daemons of the cycles log every start; the relay's queue must
        // not fill up meanwhile.
        SysLogReceiver::drain();
        pollfd watched{resultPipe, POLLIN, 0};
        if (poll(&watched, 1, 200) == 0)
            continue;
        const ssize_t got = read(resultPipe, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(resultPipe);
    waitpid(child, nullptr, 0);
    sscanf(text.c_str(), "%d %lf %lf %ld %ld", &cycles.completed, &cycles.meanDelayMs,
           &cycles.worstDeviationMs, &cycles.privateDirtyGrowthKb, &cycles.rssGrowthKb);
    return cycles;
}

std::string number(double value, const char* format) {
    if (std::isnan(value))
        return "-";
    char text[32];
    snprintf(text, sizeof text, format, value);
    return text;
}

void printTable(const std::vector<Single>& singles, const std::vector<Cycles>& cycles) {
    printf(
        "| supervisor | private dirty | RSS | idle 10 s: ticks / switches | growth over %d restarts "
        "(private dirty / RSS) | restart delay after SIGSEGV (own pause; worst deviation) | stop command | "
        "stop returns after the daemon's end | SIGHUP / SIGUSR1 reach the daemon |\n",
        restartCycles);
    printf("|---|---|---|---|---|---|---|---|---|\n");
    for (size_t index = 0; index < std::size(peers); index++) {
        const Peer& peer = peers[index];
        const Single& single = singles[index];
        const bool resident = peer.kind != Kind::StartStopDaemon;
        std::string memory = resident ? std::to_string(single.idle.privateDirtyKb) + " KiB" : "-";
        std::string rss = resident ? std::to_string(single.idle.rssKb) + " KiB" : "-";
        std::string idle = resident ? std::to_string(single.idleActivity.ticks) + " / " +
                                          std::to_string(single.idleActivity.switches)
                                    : "-";
        std::string growth = "-", delay = "-";
        if (resident) {
            const Cycles& cycle = cycles[index];
            growth =
                std::to_string(cycle.privateDirtyGrowthKb) + " / " + std::to_string(cycle.rssGrowthKb) +
                " KiB" +
                (cycle.completed == restartCycles ? "" : " (" + std::to_string(cycle.completed) + " done)");
            delay = number(cycle.meanDelayMs, "%.1f ms") + " (" + std::to_string(peer.pauseMs) + " ms; " +
                    number(cycle.worstDeviationMs, "%.1f ms") + ")";
        }
        printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s / %s |\n", peer.supervisor, memory.c_str(),
               rss.c_str(), idle.c_str(), growth.c_str(), delay.c_str(), peer.stopShown,
               number(single.stopReturnMs, "%.1f ms").c_str(), single.hangupArrives ? "yes" : "no",
               single.user1Arrives ? "yes" : "no");
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1)
        restartCycles = std::max(1, atoi(argv[1]));
    if (!Sandbox::enter()) {
        fprintf(stderr, "The peers benchmark needs root for its sandbox: %s\n",
                Sandbox::whyInactive().c_str());
        return 1;
    }
    // Pages of a freshly written program file stay dirty in the page cache
    // until written back, and would count as the supervisor's own.
    sync();
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<Single> singles;
    for (const Peer& peer : peers) {
        fprintf(stderr, "measuring %s...\n", peer.supervisor);
        singles.push_back(measureOne(peer));
    }
    Sandbox::reset();
    fprintf(stderr, "running %d crash-restart cycles of each supervisor...\n", restartCycles);
    std::vector<pid_t> children;
    std::vector<int> pipes;
    for (const Peer& peer : peers) {
        int resultPipe = -1;
        children.push_back(peer.kind == Kind::StartStopDaemon ? -1 : startCycles(peer, resultPipe));
        pipes.push_back(resultPipe);
    }
    std::vector<Cycles> cycles;
    for (size_t index = 0; index < children.size(); index++)
        cycles.push_back(children[index] > 0 ? collectCycles(children[index], pipes[index]) : Cycles());
    Sandbox::killOtherProcesses();
    printTable(singles, cycles);
    return 0;
}
