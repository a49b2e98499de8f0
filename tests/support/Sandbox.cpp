/*
 * Gives the test process a private view of /run and /dev, captures what is sent to /dev/log there,
 * and runs programs with their output collected. Sandbox::enter builds the mounts and forks a
 * relay, which passes each log datagram through a pipe as a length and its bytes; readLogPipe
 * turns these into parsed lines in a queue, from which SysLogReceiver serves its callers.
 * ChildProcess starts a program or function with pipes for its output and drains them while it
 * waits. The sandbox state is one unlocked static object, so its users must stay on one thread.
 * Until enter has succeeded, reset and killOtherProcesses do nothing.
 */
#include "Sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#ifndef ROZADEZOD_BIN_DIR
#define ROZADEZOD_BIN_DIR "."
#endif

namespace {

// The state of the one sandbox of this process.
struct SandboxState {
    bool active = false;
    // Tells a run without root, where the sandbox is merely unavailable, from a root run in which
    // setting it up failed; mustBeActive reports the second.
    bool triedAsRoot = false;
    std::string whyInactive = "the test program was not started by the sandbox main";
    // otherProcesses leaves this pid out, so the relay survives the killing between tests.
    pid_t relayPid = -1;
    int logPipe = -1;          // read end of the relay's pipe, non-blocking
    std::string pending;       // bytes read from the pipe, not yet a whole frame
    std::deque<LogLine> lines; // whole lines not yet handed out
};

SandboxState& state() {
    static SandboxState instance;
    return instance;
}

long long nowMs() {
    // The monotonic clock keeps deadlines right when the wall clock is set.
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

int remainingMs(long long deadline) {
    long long left = deadline - nowMs();
    // Never negative, because poll takes a negative time-out as waiting without end.
    return left < 0 ? 0 : static_cast<int>(left);
}

std::string describeErrno(const std::string& what) {
    // Reads errno, so it has to be called before another system call can change it.
    return what + ": " + strerror(errno);
}

// Continues after partial writes and interrupting signals. On false, a first part of the data may
// already have been written.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The host's device nodes that the tests may use, bind-mounted into the new /dev.
const char* const deviceNodes[] = {"null", "zero", "full", "random", "urandom", "tty"};

// Builds the new /dev in a staging tmpfs, then moves it over /dev in one step, so that the
// host's nodes are still reachable while they are bound in.
bool mountDev(std::string& why) {
    // /run is already the sandbox's own tmpfs at this point, so the directory never appears on the
    // host.
    const char* staging = "/run/.sandbox-dev";
    if (mkdir(staging, 0755) != 0 || mount("tmpfs", staging, "tmpfs", MS_NOSUID, "mode=0755") != 0) {
        why = describeErrno("tmpfs for /dev");
        return false;
    }
    for (const char* node : deviceNodes) {
        std::string host = std::string("/dev/") + node;
        // A node the host lacks is left out and does not count as a failure.
        if (access(host.c_str(), F_OK) != 0)
            continue;
        std::string target = std::string(staging) + "/" + node;
        // A device node can be bound only onto a file that exists; this empty one serves as the
        // mount point.
        int fd = open(target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0) {
            why = describeErrno("creating " + target);
            return false;
        }
        close(fd);
        if (mount(host.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            why = describeErrno("binding " + host);
            return false;
        }
    }
    std::string shm = std::string(staging) + "/shm";
    if (mkdir(shm.c_str(), 01777) != 0 ||
        mount("tmpfs", shm.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
        why = describeErrno("tmpfs for /dev/shm");
        return false;
    }
    // The targets go through /proc/self, so each process that follows a link reaches its own
    // descriptors.
    const struct {
        const char* name;
        const char* target;
    } links[] = {{"fd", "/proc/self/fd"},
                 {"stdin", "/proc/self/fd/0"},
                 {"stdout", "/proc/self/fd/1"},
                 {"stderr", "/proc/self/fd/2"}};
    for (const auto& link : links) {
        if (symlink(link.target, (std::string(staging) + "/" + link.name).c_str()) != 0) {
            why = describeErrno(std::string("linking /dev/") + link.name);
            return false;
        }
    }
    if (mount(staging, "/dev", nullptr, MS_MOVE, nullptr) != 0) {
        why = describeErrno("moving the new /dev into place");
        return false;
    }
    // The move has taken the tmpfs away and left an empty directory, which can now be removed.
    rmdir(staging);
    return true;
}

// Reads every datagram from the socket and writes it to the pipe as a 4-byte length followed
// by the bytes. Ends with the test process (PR_SET_PDEATHSIG) or when the pipe is closed.
[[noreturn]] void relayLog(int socketFd, int pipeFd, pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between fork and prctl, the death signal would never come. The changed
    // parent pid reveals this case.
    if (getppid() != parent)
        _exit(0);
    // A session of its own: signals the tests send to their process groups do not reach it.
    setsid();
    static char buffer[256 * 1024];
    for (;;) {
        ssize_t size = recv(socketFd, buffer, sizeof buffer, 0);
        if (size < 0) {
            if (errno == EINTR)
                continue;
            _exit(1);
        }
        // An empty datagram is passed on too, as a frame of length 0 without bytes.
        unsigned length = static_cast<unsigned>(size);
        if (!writeAll(pipeFd, reinterpret_cast<const char*>(&length), sizeof length) ||
            !writeAll(pipeFd, buffer, length))
            _exit(0);
    }
}

bool startLogReceiver(std::string& why) {
    int socketFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0) {
        why = describeErrno("socket for /dev/log");
        return false;
    }
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, "/dev/log");
    // This needs the new /dev in place, or the socket would go to the host's directory. Mode 0666
    // lets programs running as nobody send to it, as sending to a socket file needs write
    // permission.
    if (bind(socketFd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0 ||
        chmod("/dev/log", 0666) != 0) {
        why = describeErrno("binding /dev/log");
        close(socketFd);
        return false;
    }
    int bufferSize = 4 << 20;
    setsockopt(socketFd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferSize, sizeof bufferSize);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        why = describeErrno("pipe for the log relay");
        close(socketFd);
        return false;
    }
    // A larger pipe, 1 MiB, lets the relay go on for longer while a test is not reading; once it
    // is full, the relay blocks in write.
    fcntl(pipeFds[1], F_SETPIPE_SZ, 1 << 20);
    pid_t parent = getpid();
    pid_t relay = fork();
    if (relay < 0) {
        why = describeErrno("forking the log relay");
        return false;
    }
    if (relay == 0) {
        close(pipeFds[0]);
        relayLog(socketFd, pipeFds[1], parent);
    }
    // The relay must hold the only write end, so that its death shows up here as the end of the
    // pipe.
    close(socketFd);
    close(pipeFds[1]);
    // Lets readLogPipe read until nothing is left without blocking. The flag belongs to the read
    // end alone; the relay's writes still block.
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    state().relayPid = relay;
    state().logPipe = pipeFds[0];
    return true;
}

// Moves whole frames from the relay's pipe into the line queue, waiting up to waitMs for the
// first byte.
void readLogPipe(int waitMs) {
    SandboxState& s = state();
    if (s.logPipe < 0)
        return;
    struct pollfd p = {s.logPipe, POLLIN, 0};
    // A time-out and an interrupting signal both return here. Callers that wait longer loop on
    // their own deadline.
    if (poll(&p, 1, waitMs) <= 0)
        return;
    char buffer[65536];
    for (;;) {
        ssize_t size = read(s.logPipe, buffer, sizeof buffer);
        if (size > 0) {
            s.pending.append(buffer, static_cast<size_t>(size));
            continue;
        }
        if (size == 0) {
            // The relay is gone: nothing more will arrive, and polling would not wait.
            close(s.logPipe);
            s.logPipe = -1;
        }
        // A negative size ends the loop as well: the pipe is empty for now, and the frames
        // received so far are still handled below.
        break;
    }
    while (s.pending.size() >= sizeof(unsigned)) {
        unsigned length;
        memcpy(&length, s.pending.data(), sizeof length);
        // A datagram "hello" takes 4 + 5 = 9 bytes in the pipe. With only 7 of them pending, the
        // loop stops and the rest is completed by a later read.
        if (s.pending.size() < sizeof length + length)
            break;
        s.lines.push_back(SysLogReceiver::parse(s.pending.substr(sizeof length, length)));
        s.pending.erase(0, sizeof length + length);
    }
}

int removeEntry(const char* path, const struct stat*, int, struct FTW* walk) {
    // Depth first: the entries below /run, never /run itself.
    if (walk->level > 0)
        remove(path);
    // 0 lets the walk go on past an entry that could not be removed.
    return 0;
}

struct ProcessStat {
    char state;
    pid_t parent;
};

// The state and the parent from /proc/PID/stat; they follow the command name, which is in
// parentheses and may itself hold blanks and parentheses.
std::optional<ProcessStat> readProcessStat(pid_t pid) {
    std::optional<std::string> line = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (!line)
        return std::nullopt;
    size_t close = line->rfind(')');
    ProcessStat stat;
    int parent;
    if (close == std::string::npos || sscanf(line->c_str() + close + 1, " %c %d", &stat.state, &parent) != 2)
        return std::nullopt;
    stat.parent = parent;
    return stat;
}

std::string mountNamespaceOf(const std::string& pid) {
    char target[128];
    // The link's text names the namespace, so equal texts mean the same namespace. readlink adds
    // no terminating zero, hence the explicit size below.
    ssize_t size = readlink(("/proc/" + pid + "/ns/mnt").c_str(), target, sizeof target - 1);
    if (size <= 0)
        return std::string();
    return std::string(target, static_cast<size_t>(size));
}

// The pids of the namespace's processes other than this one and the relay; zombies (whose
// namespace link is gone) are not listed.
std::vector<pid_t> otherProcesses() {
    std::vector<pid_t> pids;
    std::string own = mountNamespaceOf("self");
    DIR* proc = opendir("/proc");
    if (!proc)
        return pids;
    while (struct dirent* entry = readdir(proc)) {
        char* end;
        long pid = strtol(entry->d_name, &end, 10);
        // The end check drops names that are not purely a number, such as "self".
        if (*end != '\0' || pid <= 0 || pid == getpid() || pid == state().relayPid)
            continue;
        // If this process's own namespace cannot be read, nothing matches. Callers kill what is
        // listed, so an unknown namespace must never count as a match.
        if (!own.empty() && mountNamespaceOf(entry->d_name) == own)
            pids.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return pids;
}

} // namespace

bool Sandbox::enter() {
    SandboxState& s = state();
    if (s.active)
        return true;
    if (geteuid() != 0) {
        s.whyInactive = "not running as root";
        return false;
    }
    s.triedAsRoot = true;
    std::string why;
    // The order matters: first a mount namespace of its own, then private propagation for the
    // whole tree, and only then new mounts. Without the second step, mounts made here could spread
    // to the host.
    if (unshare(CLONE_NEWNS) != 0)
        why = describeErrno("unshare(CLONE_NEWNS)");
    else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        why = describeErrno("making the mounts private");
    else if (mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        why = describeErrno("tmpfs on /run");
    if (why.empty()) {
        char resolved[PATH_MAX];
        // Where /var/run is a link to /run, the tmpfs above already covers it; only a separate
        // directory gets its own.
        if ((!realpath("/var/run", resolved) || strcmp(resolved, "/run") != 0) &&
            mount("tmpfs", "/var/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
            why = describeErrno("tmpfs on /var/run");
    }
    // The log socket is created inside the new /dev, so mountDev has to run first. Each of the two
    // fills in why when it fails.
    if (why.empty() && mountDev(why) && startLogReceiver(why)) {
        s.active = true;
        s.whyInactive.clear();
        return true;
    }
    s.whyInactive = why;
    return false;
}

bool Sandbox::isActive() {
    return state().active;
}

bool Sandbox::mustBeActive() {
    return state().triedAsRoot && !state().active;
}

std::string Sandbox::whyInactive() {
    return state().whyInactive;
}

bool Sandbox::killOtherProcesses(int timeoutMs) {
    if (!isActive())
        return true;
    // The list is read once for the kill and then again on each poll. Killed processes that nobody
    // has reaped do not hold up the result, since zombies are not listed.
    for (pid_t pid : otherProcesses())
        kill(pid, SIGKILL);
    return pollUntil([] { return otherProcesses().empty(); }, timeoutMs);
}

void Sandbox::reset() {
    if (!isActive())
        return;
    // Processes go before files, so that none of them can write to /run while it is being emptied.
    EXPECT_TRUE(killOtherProcesses()) << "processes of an earlier test survive SIGKILL";
    // FTW_PHYS keeps links from being followed, and FTW_MOUNT keeps the walk inside the file
    // system of /run.
    nftw("/run", removeEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    // Lines the killed processes sent may still be on their way through the relay. A marker
    // sent now queues behind all of them; everything up to it is dropped.
    static int resets = 0;
    // The number sets this marker apart from those of earlier resets that might still be queued.
    const std::string marker = "sandbox reset " + std::to_string(++resets);
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, "/dev/log");
    bool sent =
        fd >= 0 && sendto(fd, marker.data(), marker.size(), 0, reinterpret_cast<struct sockaddr*>(&address),
                          sizeof address) == static_cast<ssize_t>(marker.size());
    if (fd >= 0)
        close(fd);
    EXPECT_TRUE(sent) << describeErrno("sending to /dev/log");
    if (sent) {
        EXPECT_TRUE(SysLogReceiver::waitFor([&](const LogLine& line) { return line.raw == marker; }, 5000))
            << "the log relay does not answer";
    }
    SysLogReceiver::drain();
}

std::string Sandbox::programPath(const std::string& name) {
    return std::string(ROZADEZOD_BIN_DIR) + "/" + name;
}

bool Sandbox::processIsAlive(pid_t pid) {
    // Signal 0 only checks for the process. An error other than ESRCH, such as a missing
    // permission, still means that it exists.
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    std::optional<ProcessStat> stat = readProcessStat(pid);
    return stat && stat->state != 'Z' && stat->state != 'X';
}

std::vector<pid_t> Sandbox::processesNamed(const std::string& name) {
    std::vector<pid_t> named;
    for (pid_t pid : otherProcesses()) {
        std::optional<std::string> comm = readFile("/proc/" + std::to_string(pid) + "/comm");
        // The kernel keeps at most 15 characters of a command name and ends the file with a
        // newline, so a longer name never matches here.
        if (comm && *comm == name + "\n" && processIsAlive(pid))
            named.push_back(pid);
    }
    std::sort(named.begin(), named.end());
    return named;
}

pid_t Sandbox::parentOf(pid_t pid) {
    std::optional<ProcessStat> stat = readProcessStat(pid);
    return stat ? stat->parent : -1;
}

std::string LogLine::brief() const {
    return "<" + std::to_string(priority) + ">" + identity + ": " + text;
}

std::ostream& operator<<(std::ostream& out, const LogLine& line) {
    return out << line.brief();
}

// Example: "<14>Jan  5 10:20:30 ruvud[77]: ready" gives priority 14. The text goes on at position
// 4, and the 16 characters of the time stamp move that to 20. "ruvud[77]" up to the colon is split
// into identity "ruvud" and pid 77, and the text is "ready".
LogLine SysLogReceiver::parse(const std::string& datagram) {
    LogLine line;
    line.raw = datagram;
    size_t position = 0;
    if (datagram.size() > 2 && datagram[0] == '<') {
        size_t close = datagram.find('>');
        if (close != std::string::npos) {
            line.priority = atoi(datagram.substr(1, close - 1).c_str());
            position = close + 1;
        }
    }
    // The C library's time stamp: "Mmm dd hh:mm:ss ".
    const char* p = datagram.c_str() + position;
    // The length is tested first, so the fixed positions below lie inside the datagram.
    if (datagram.size() >= position + 16 && p[3] == ' ' && p[6] == ' ' && p[9] == ':' && p[12] == ':' &&
        p[15] == ' ')
        position += 16;
    size_t colon = datagram.find(": ", position);
    // Without ": " the whole rest is text and the identity stays empty. Only the first ": "
    // separates, so later ones remain part of the text.
    if (colon == std::string::npos) {
        line.text = datagram.substr(position);
        return line;
    }
    line.identity = datagram.substr(position, colon - position);
    line.text = datagram.substr(colon + 2);
    if (!line.identity.empty() && line.identity.back() == ']') {
        size_t open = line.identity.rfind('[');
        if (open != std::string::npos) {
            line.pid = atoi(line.identity.c_str() + open + 1);
            line.identity.erase(open);
        }
    }
    return line;
}

std::optional<LogLine> SysLogReceiver::next(int timeoutMs) {
    SandboxState& s = state();
    long long deadline = nowMs() + timeoutMs;
    // Reads even when lines are queued, which keeps the pipe from filling up. It also lets a
    // time-out of 0 return what has already arrived.
    readLogPipe(0);
    while (s.lines.empty()) {
        int left = remainingMs(deadline);
        // A closed pipe ends the wait early, as no more lines can come once the relay is gone.
        if (left == 0 || s.logPipe < 0)
            return std::nullopt;
        readLogPipe(left);
    }
    LogLine line = s.lines.front();
    s.lines.pop_front();
    return line;
}

std::vector<LogLine> SysLogReceiver::collect(size_t count, int timeoutMs) {
    std::vector<LogLine> lines;
    // One deadline covers all the lines together. When it passes, the lines received so far are
    // returned, fewer than count.
    long long deadline = nowMs() + timeoutMs;
    while (lines.size() < count) {
        std::optional<LogLine> line = next(remainingMs(deadline));
        if (!line)
            break;
        lines.push_back(*line);
    }
    return lines;
}

std::optional<LogLine> SysLogReceiver::waitFor(const std::function<bool(const LogLine&)>& match,
                                               int timeoutMs, std::vector<LogLine>* skipped) {
    long long deadline = nowMs() + timeoutMs;
    for (;;) {
        std::optional<LogLine> line = next(remainingMs(deadline));
        // An empty result means that the time ran out or the relay ended. Lines that do not match
        // are taken from the queue for good, and kept only if skipped is given.
        if (!line || match(*line))
            return line;
        if (skipped)
            skipped->push_back(*line);
    }
}

std::vector<LogLine> SysLogReceiver::drain() {
    // Takes only what has come through the pipe by now. Lines still in the relay turn up later,
    // which is why reset waits for its marker first.
    readLogPipe(0);
    std::vector<LogLine> lines(state().lines.begin(), state().lines.end());
    state().lines.clear();
    return lines;
}

ProcessOptions& ProcessOptions::asNobody() {
    uid = Sandbox::nobodyUid;
    gid = Sandbox::nobodyGid;
    return *this;
}

int ProcessResult::exitStatus() const {
    // -1 stands for a process without a known status. A raw wait status of 256, for instance, is
    // an exit with status 1.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ProcessResult::signalNumber() const {
    return status != -1 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::string ProcessResult::describe() const {
    if (status == -1)
        return "did not end";
    std::string text;
    if (WIFEXITED(status))
        text = "exited with status " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        text = "killed by signal " + std::to_string(WTERMSIG(status));
    else
        text = "ended with wait status " + std::to_string(status);
    return timedOut ? text + " after the time-out" : text;
}

namespace {

// What the child reports through the close-on-exec error pipe before it dies.
struct StartFailure {
    // Must match the order of the texts in startSteps, as failStart's callers pass plain numbers.
    int step; // index into startSteps
    int error;
};
const char* const startSteps[] = {"setgroups", "setgid", "setuid", "chdir", "execve", "opening /dev/null"};

[[noreturn]] void failStart(int errorPipe, int step) {
    // errno is saved before the write can change it. The record is small enough for a pipe to take
    // it in one piece, so the parent reads either all of it or nothing.
    StartFailure failure = {step, errno};
    writeAll(errorPipe, reinterpret_cast<const char*>(&failure), sizeof failure);
    _exit(127);
}

} // namespace

ChildProcess::ChildProcess(const std::string& path, const ProcessOptions& options) {
    start(&path, nullptr, options);
}

ChildProcess::ChildProcess(const std::function<int()>& body, const ProcessOptions& options) {
    start(nullptr, &body, options);
}

void ChildProcess::start(const std::string* path, const std::function<int()>* body,
                         const ProcessOptions& options) {
    // Everything the child needs is prepared before fork: between fork and execve it calls
    // only async-signal-safe functions.
    std::vector<std::string> argumentTexts;
    // Exactly one of path and body is set. argv[0] is the program's path unless the options name
    // another.
    if (path)
        argumentTexts.push_back(options.argv0.empty() ? *path : options.argv0);
    argumentTexts.insert(argumentTexts.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv, envp;
    // The pointers lead into the strings of argumentTexts, which therefore must not change or go
    // away before execve.
    for (std::string& text : argumentTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentTexts = options.environment;
    for (std::string& text : environmentTexts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    int outPipe[2], errPipe[2], errorPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 ||
        pipe2(errorPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << describeErrno("pipe");
        return;
    }
    // Output still buffered here would be copied into the child, and a body run there would print
    // it a second time when it flushes.
    fflush(stdout);
    fflush(stderr);
    _pid = fork();
    if (_pid < 0) {
        ADD_FAILURE() << describeErrno("fork");
        return;
    }
    if (_pid == 0) {
        // A process group of its own: a signal sent to the group of the program under test
        // never reaches the test runner.
        setpgid(0, 0);
        // The signal mask survives both fork and execve; a signal blocked in the test runner would
        // stay blocked in the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Ignored signals stay ignored across execve; the program gets the defaults.
        for (int signalNumber = 1; signalNumber < NSIG; signalNumber++) {
            struct sigaction action;
            if (sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
                ::signal(signalNumber, SIG_DFL);
        }
        int input = open("/dev/null", O_RDONLY);
        if (input < 0)
            failStart(errorPipe[1], 5);
        // Copies made by dup2 do not carry the close-on-exec flag, so these three stay open in the
        // program although the pipes themselves do not.
        dup2(input, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // If the runner had one of the standard descriptors closed, open may have returned that
        // very number, which is in use now and must stay open.
        if (input > 2)
            close(input);
        // Nothing else of the test runner leaks into the program; the error pipe closes on exec.
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        // -1 leaves an id unchanged. Groups and gid come before the uid, since a process that has
        // given up root can no longer change them.
        if (options.gid != static_cast<gid_t>(-1)) {
            if (setgroups(0, nullptr) != 0)
                failStart(errorPipe[1], 0);
            if (setgid(options.gid) != 0)
                failStart(errorPipe[1], 1);
        }
        if (options.uid != static_cast<uid_t>(-1) && setuid(options.uid) != 0)
            failStart(errorPipe[1], 2);
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0)
            failStart(errorPipe[1], 3);
        if (body) {
            // There is no execve to close the pipe on this path. Left open, it would keep the
            // parent's constructor waiting until the body had ended.
            close(errorPipe[1]);
            int result = (*body)();
            fflush(stdout);
            fflush(stderr);
            _exit(result);
        }
        // Returns only on failure, so reaching the next line always means that the program did not
        // start.
        execve(path->c_str(), argv.data(), envp.data());
        failStart(errorPipe[1], 4);
    }
    // While the parent held a write end itself, it would never see the end of the output or of the
    // error pipe.
    close(outPipe[1]);
    close(errPipe[1]);
    close(errorPipe[1]);
    _outPipe = outPipe[0];
    _errPipe = errPipe[0];
    fcntl(_outPipe, F_SETFL, O_NONBLOCK);
    fcntl(_errPipe, F_SETFL, O_NONBLOCK);

    // The error pipe closes without data once execve succeeded (or the body runs).
    StartFailure failure;
    // This read blocks until the child has got through execve, entered the body or failed. After
    // it, signals reach the program itself and not the child's set-up code.
    ssize_t size;
    do
        size = read(errorPipe[0], &failure, sizeof failure);
    while (size < 0 && errno == EINTR);
    close(errorPipe[0]);
    if (size == static_cast<ssize_t>(sizeof failure))
        ADD_FAILURE() << "starting " << (path ? *path : std::string("a function")) << ": "
                      << startSteps[failure.step] << " failed: " << strerror(failure.error);
}

ChildProcess::~ChildProcess() {
    // A child still running is killed and reaped, so that a test that stops early leaves neither a
    // process nor a zombie of it.
    if (_pid > 0 && !_ended) {
        kill(_pid, SIGKILL);
        int status;
        while (waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (_outPipe >= 0)
        close(_outPipe);
    if (_errPipe >= 0)
        close(_errPipe);
}

bool ChildProcess::signal(int signal) {
    // After the process has been reaped its pid may belong to another one, so no signal is sent
    // any more.
    return _pid > 0 && !_ended && kill(_pid, signal) == 0;
}

void ChildProcess::readAvailable(int waitMs) {
    struct pollfd fds[2];
    int count = 0;
    for (int fd : {_outPipe, _errPipe}) {
        if (fd >= 0)
            fds[count++] = {fd, POLLIN, 0};
    }
    if (count == 0) {
        // Both pipes are closed (the process and all its heirs let go of them); still wait.
        poll(nullptr, 0, waitMs);
        return;
    }
    if (poll(fds, static_cast<nfds_t>(count), waitMs) <= 0)
        return;
    char buffer[16384];
    // Both pipes are tried although poll may have reported only one; being non-blocking, an empty
    // one simply gives EAGAIN.
    for (int* fd : {&_outPipe, &_errPipe}) {
        while (*fd >= 0) {
            ssize_t size = read(*fd, buffer, sizeof buffer);
            if (size > 0) {
                (fd == &_outPipe ? _out : _err).append(buffer, static_cast<size_t>(size));
                continue;
            }
            // The end of the output or a real error closes the pipe and marks it with -1, which
            // leaves it out of later polls. EAGAIN keeps it open for the next call.
            if (size == 0 || (errno != EAGAIN && errno != EINTR)) {
                close(*fd);
                *fd = -1;
            }
            if (size < 0 && errno == EINTR)
                continue;
            break;
        }
    }
}

bool ChildProcess::wait(int timeoutMs) {
    // A process that never started counts as ended, so callers do not wait for it.
    if (_pid <= 0)
        return true;
    long long deadline = nowMs() + timeoutMs;
    while (!_ended) {
        int status;
        pid_t result = waitpid(_pid, &status, WNOHANG);
        if (result == _pid) {
            _ended = true;
            _status = status;
            break;
        }
        if (result < 0 && errno != EINTR) {
            ADD_FAILURE() << describeErrno("waitpid");
            _ended = true;
            break;
        }
        int left = remainingMs(deadline);
        if (left == 0)
            return false;
        // Waits in slices of at most 5 ms, to notice soon that the process has ended. Reading
        // meanwhile matters too: a child that fills a pipe nobody drains would block and never
        // end.
        readAvailable(left < 5 ? left : 5);
    }
    // What the process wrote before it ended is in the pipes now; heirs that still hold them
    // (a supervisor it forked) are not waited for.
    readAvailable(0);
    return true;
}

ProcessResult ChildProcess::finish(int timeoutMs) {
    if (!wait(timeoutMs)) {
        _timedOut = true;
        // wait gave false, so the process has not been reaped and the pid is still its own. The
        // second wait collects its status and its last output.
        kill(_pid, SIGKILL);
        wait(10000);
    }
    ProcessResult result;
    result.out = _out;
    result.err = _err;
    result.status = _status;
    result.timedOut = _timedOut;
    return result;
}

const std::string& ChildProcess::out() {
    // The returned reference is to the growing buffer, so its contents may change with later
    // calls.
    readAvailable(0);
    return _out;
}

const std::string& ChildProcess::err() {
    readAvailable(0);
    return _err;
}

ProcessResult runProgram(const std::string& path, const ProcessOptions& options, int timeoutMs) {
    ChildProcess child(path, options);
    return child.finish(timeoutMs);
}

bool pollUntil(const std::function<bool()>& condition, int timeoutMs, int intervalMs) {
    long long deadline = nowMs() + timeoutMs;
    for (;;) {
        if (condition())
            return true;
        int left = remainingMs(deadline);
        if (left == 0)
            return condition();
        poll(nullptr, 0, left < intervalMs ? left : intervalMs);
    }
}

bool makeDirectories(const std::string& path, mode_t mode) {
    // "/run/a/b" creates "/run", "/run/a" and "/run/a/b" in turn. The search starts at 1 to pass
    // over the leading slash, and the last round, where no slash is found, takes the whole path.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        // What exists already is accepted and keeps its mode.
        if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
            ADD_FAILURE() << describeErrno("mkdir " + prefix);
            return false;
        }
        if (slash == std::string::npos)
            return true;
    }
}

bool writeFile(const std::string& path, const std::string& text, mode_t mode) {
    size_t slash = path.rfind('/');
    // A path without a slash, or directly below the root, needs no directories.
    if (slash != std::string::npos && slash > 0 && !makeDirectories(path.substr(0, slash)))
        return false;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        ADD_FAILURE() << describeErrno("creating " + path);
        return false;
    }
    bool written = writeAll(fd, text.data(), text.size());
    if (!written)
        ADD_FAILURE() << describeErrno("writing " + path);
    // The mode is exact, whatever the umask.
    fchmod(fd, mode);
    close(fd);
    return written;
}

std::optional<std::string> readFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[16384];
    ssize_t size;
    // Reads to the end without asking for the size, because files in /proc report 0. A read error
    // ends the loop as well, and the text up to there is returned; only a failed open gives
    // nullopt.
    while ((size = read(fd, buffer, sizeof buffer)) > 0 || (size < 0 && errno == EINTR)) {
        if (size > 0)
            text.append(buffer, static_cast<size_t>(size));
    }
    close(fd);
    return text;
}

bool writePidFile(const std::string& path, pid_t pid) {
    return writeFile(path, std::to_string(pid) + "\n");
}

LockedPidFile::LockedPidFile(const std::string& path, pid_t pid) {
    if (!writePidFile(path, pid))
        return;
    _fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    // The lock belongs to this open descriptor and lasts as long as it does. LOCK_NB makes a lock
    // held elsewhere a test failure at once, where waiting could hang the test.
    if (_fd < 0 || flock(_fd, LOCK_EX | LOCK_NB) != 0) {
        ADD_FAILURE() << describeErrno("locking " + path);
        release();
    }
}

LockedPidFile::~LockedPidFile() {
    release();
}

void LockedPidFile::release() {
    // Closing gives up the lock but leaves the file in place. The -1 makes a second call harmless,
    // as happens when a test releases early and the destructor follows.
    if (_fd >= 0)
        close(_fd);
    _fd = -1;
}
