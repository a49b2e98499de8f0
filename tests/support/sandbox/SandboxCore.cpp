#include "SandboxCore.h"

#include "SandboxDetail.h"
#include "SandboxDevices.h"
#include "SandboxInit.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#ifndef ROZADEZOD_BIN_DIR
#define ROZADEZOD_BIN_DIR "."
#endif

using sandboxdetail::describeErrno;
using sandboxdetail::reportFailure;

namespace {

// A tmpfs of its own, so that reset() (which stays on /run's file system) leaves it alone.
const char* const programDirectory = "/run/sandbox-programs";

// The state of the one sandbox of this process.
struct SandboxState {
    bool active = false;
    bool triedAsRoot = false;
    std::string whyInactive = "the test program was not started by the sandbox main";
    int hostRoot = -1; // the host's "/", opened before the mount namespace was made
};

SandboxState& state() {
    static SandboxState instance;
    return instance;
}

// Private mounts, and fresh tmpfs on /run (and /var/run unless it leads there).
bool enterMountNamespace(std::string& why) {
    if (unshare(CLONE_NEWNS) != 0)
        why = describeErrno("unshare(CLONE_NEWNS)");
    else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        // A chroot into a plain directory has no mount at "/" to make private, and without that
        // every mount made here could reach the host: the chroot's own root must be a mount.
        why = describeErrno(errno == EINVAL ? "making the mounts private (is \"/\" a mount point? in a chroot, "
                                              "bind-mount its directory onto itself first)"
                                            : "making the mounts private");
    else if (mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        why = describeErrno("tmpfs on /run");
    if (!why.empty())
        return false;
    char resolved[PATH_MAX];
    if ((!realpath("/var/run", resolved) || strcmp(resolved, "/run") != 0) &&
        mount("tmpfs", "/var/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
        why = describeErrno("tmpfs on /var/run");
        return false;
    }
    return true;
}

bool copyFile(const std::string& from, const std::string& to, std::string& why) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (in < 0 || fstat(in, &status) != 0) {
        why = describeErrno("opening " + from);
        if (in >= 0)
            close(in);
        return false;
    }
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    bool copied = out >= 0;
    for (off_t left = status.st_size; copied && left > 0;) {
        ssize_t sent = sendfile(out, in, nullptr, static_cast<size_t>(left));
        copied = sent > 0 || (sent < 0 && errno == EINTR);
        left -= sent > 0 ? sent : 0;
    }
    if (!copied)
        why = describeErrno("copying " + from + " to " + to);
    close(in);
    if (out >= 0)
        close(out);
    return copied;
}

// Copies every regular file of the build's program directory, mode 0755 whatever the umask,
// into a read-only tmpfs: a build tree below a directory of mode 0700 (/root on Debian) is out
// of reach for the users the tests run programs as.
bool copyPrograms(std::string& why) {
    if (mkdir(programDirectory, 0755) != 0 ||
        mount("tmpfs", programDirectory, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
        why = describeErrno(std::string("tmpfs on ") + programDirectory);
        return false;
    }
    DIR* directory = opendir(ROZADEZOD_BIN_DIR);
    if (!directory) {
        why = describeErrno("opening " ROZADEZOD_BIN_DIR);
        return false;
    }
    bool copied = true;
    while (struct dirent* entry = copied ? readdir(directory) : nullptr) {
        std::string from = std::string(ROZADEZOD_BIN_DIR "/") + entry->d_name;
        struct stat status;
        if (stat(from.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            copied = copyFile(from, std::string(programDirectory) + "/" + entry->d_name, why);
    }
    closedir(directory);
    if (copied && mount(nullptr, programDirectory, nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                        "mode=0755") != 0) {
        why = describeErrno(std::string("making ") + programDirectory + " read-only");
        copied = false;
    }
    return copied;
}

// The new PID namespace's own view of its processes; the host's stays where it was, under it.
bool mountProc(std::string& why) {
    if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        why = describeErrno("mounting /proc");
        return false;
    }
    return true;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW* walk) {
    // Depth first: the entries below /run, never /run itself.
    if (walk->level > 0)
        remove(path);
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
    size_t nameEnd = line->rfind(')');
    ProcessStat stat;
    int parent;
    if (nameEnd == std::string::npos ||
        sscanf(line->c_str() + nameEnd + 1, " %c %d", &stat.state, &parent) != 2)
        return std::nullopt;
    stat.parent = parent;
    return stat;
}

// The live processes of the namespace other than this one and pid 1.
std::vector<pid_t> otherProcesses() {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (!proc)
        return pids;
    while (struct dirent* entry = readdir(proc)) {
        char* end;
        long pid = strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 1 || pid == getpid())
            continue;
        if (Sandbox::processIsAlive(static_cast<pid_t>(pid)))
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
    s.hostRoot = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (s.hostRoot < 0)
        why = describeErrno("opening the host's /");
    int logSocket = -1;
    if (why.empty() && enterMountNamespace(why) && copyPrograms(why) && sandboxdetail::mountDevices(why))
        logSocket = sandboxdetail::bindLogSocket(why);
    int logPipe = logSocket < 0 ? -1 : sandboxdetail::enterPidNamespace(logSocket, why);
    if (logPipe >= 0 && mountProc(why)) {
        sandboxdetail::attachLogPipe(logPipe);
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

void Sandbox::setFailureHandler(void (*handler)(const std::string& text)) {
    sandboxdetail::setFailureHandler(handler);
}

bool Sandbox::killOtherProcesses(int timeoutMs) {
    if (!isActive())
        return true;
    // Again on every round: a process that was forking when the first signal went out.
    return pollUntil(
        [] {
            kill(-1, SIGKILL);
            return otherProcesses().empty();
        },
        timeoutMs);
}

void Sandbox::reset() {
    if (!isActive())
        return;
    if (!killOtherProcesses())
        reportFailure("processes of an earlier test survive SIGKILL");
    nftw("/run", removeEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    // Lines the killed processes sent may still be on their way through pid 1. A marker sent
    // now queues behind all of them; everything up to it is dropped.
    static int resets = 0;
    const std::string marker = "sandbox reset " + std::to_string(++resets);
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, "/dev/log");
    bool sent =
        fd >= 0 && sendto(fd, marker.data(), marker.size(), 0, reinterpret_cast<struct sockaddr*>(&address),
                          sizeof address) == static_cast<ssize_t>(marker.size());
    if (!sent)
        reportFailure(describeErrno("sending to /dev/log"));
    if (fd >= 0)
        close(fd);
    if (sent && !SysLogReceiver::waitFor([&](const LogLine& line) { return line.raw == marker; }, 5000))
        reportFailure("the log relay does not answer");
    SysLogReceiver::drain();
}

std::string Sandbox::programPath(const std::string& name) {
    return std::string(programDirectory) + "/" + name;
}

std::string Sandbox::hostPath(const std::string& path) {
    return "/proc/self/fd/" + std::to_string(state().hostRoot) + path;
}

bool Sandbox::processIsAlive(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    std::optional<ProcessStat> stat = readProcessStat(pid);
    return stat && stat->state != 'Z' && stat->state != 'X';
}

std::vector<pid_t> Sandbox::processesNamed(const std::string& name) {
    std::vector<pid_t> named;
    for (pid_t pid : otherProcesses()) {
        std::optional<std::string> comm = readFile("/proc/" + std::to_string(pid) + "/comm");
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
