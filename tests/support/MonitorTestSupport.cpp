/*
 * Runs the monitor program under controlled conditions and observes what it leaves behind: log
 * lines, processes, zombies and lock files. Log helpers pick lines by identity and prefix, and a
 * marker sent by the test itself shows where the earlier lines end. The preparation functions run
 * in the child between its start and execve, so their limits, mounts and dropped rights touch that
 * child and not the test process. The fixture makes the test process adopt orphans, which is what
 * allows their exit status to be read and their zombies to be reaped.
 */
#include "MonitorTestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace monitortest {

long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

ProcessResult runMonitor(std::vector<std::string> arguments, const std::string& plan,
                         std::vector<std::string> extraEnvironment, int timeoutMs) {
    std::vector<std::string> environment{"ZOLT_EXAMPLE_PLAN=" + plan};
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    return runProgram(Sandbox::programPath("rozadezod"), ProcessOptions{arguments, environment}, timeoutMs);
}

std::string copyMonitorWithoutDaemons() {
    const std::string path = "/run/lonely/rozadezod";
    std::optional<std::string> program = readFile(Sandbox::programPath("rozadezod"));
    // A failure is recorded but does not stop the test, and the path is returned even then. The &&
    // chain writes nothing if the program could not be read.
    EXPECT_TRUE(program && makeDirectories("/run/lonely") && writeFile(path, *program, 0755));
    return path;
}

std::optional<LogLine> waitForLine(const std::string& identity, const std::string& prefix, int timeoutMs,
                                   std::vector<LogLine>* skipped) {
    return SysLogReceiver::waitFor(
        [&](const LogLine& line) { return line.identity == identity && line.text.rfind(prefix, 0) == 0; },
        timeoutMs, skipped);
}

std::vector<std::string> briefLinesOf(const std::vector<LogLine>& lines, const std::string& identity) {
    std::vector<std::string> brief;
    for (const LogLine& line : lines)
        if (line.identity == identity)
            brief.push_back(line.brief());
    return brief;
}

// Callers should check for -1 before passing the result on, because kill and waitpid give that
// value a meaning of its own.
pid_t onlyProcessNamed(const std::string& name) {
    std::vector<pid_t> found = Sandbox::processesNamed(name);
    return found.size() == 1 ? found[0] : -1;
}

namespace {

// The zombies whose parent is parent, read from /proc.
std::vector<pid_t> zombiesOf(pid_t parent) {
    std::vector<pid_t> zombies;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        // Names that are not numbers, such as "self", give 0 and are skipped.
        pid_t pid = atoi(entry->d_name);
        if (pid <= 0)
            continue;
        // A process may end while its entry is read: that is no error here.
        std::string text = readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
        // The process name stands in parentheses and may itself hold spaces or parentheses, so the
        // last one is taken. From "12 (a) b) Z 7" the text after it and a space is "Z 7": state Z,
        // parent 7.
        size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 2));
        char state = 0;
        pid_t parentPid = 0;
        fields >> state >> parentPid;
        if (state == 'Z' && parentPid == parent)
            zombies.push_back(pid);
    }
    if (proc)
        closedir(proc);
    return zombies;
}

} // namespace

int zombieChildrenOf(pid_t parent) {
    return static_cast<int>(zombiesOf(parent).size());
}

// Takes only children that are zombies already; running ones are left alone. A status collected
// here is gone for a later waitpid.
void reapAdoptedZombies() {
    for (pid_t zombie : zombiesOf(getpid()))
        waitpid(zombie, nullptr, WNOHANG);
}

std::string daemonEndText(const std::string& daemon, pid_t pid, const char* how, int code) {
    return daemon + "(" + std::to_string(pid) + ") " + how + " = " + std::to_string(code);
}

std::vector<LogLine> linesUntilMarker(int timeoutMs) {
    static int markers = 0;
    // The pid and the counter keep a marker from being taken for an earlier one. Prefix matching
    // lets "50.1" match "50.10" too, but that one is sent later.
    const std::string text = "end of lines " + std::to_string(getpid()) + "." + std::to_string(++markers);
    const std::string datagram = "<14>marker: " + text;
    int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, "/dev/log");
    bool sent = sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address),
                       sizeof address) == static_cast<ssize_t>(datagram.size());
    close(sender);
    EXPECT_TRUE(sent) << "marker not sent";
    std::vector<LogLine> lines;
    // Lines read before the marker turns up are gathered through the skipped parameter, and they
    // are the result.
    EXPECT_TRUE(waitForLine("marker", text, timeoutMs, &lines)) << "marker not received";
    return lines;
}

// The last " @" counts, so one inside the message does no harm: "a @b @1234" gives 1234.
long long stampOf(const LogLine& line) {
    size_t at = line.text.rfind(" @");
    return at == std::string::npos ? -1 : atoll(line.text.c_str() + at + 2);
}

std::string withoutStamp(const std::string& text) {
    return withoutExampleStamp(text);
}

long long monotonicNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 5 s and 250000000 ns give 5250. The LL constant makes the multiplication long
    // long.
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

bool holdPidFile(const std::string& path) {
    // The descriptor stays open on purpose after success, since closing it would release the
    // flock. O_CLOEXEC keeps it out of a program started by exec.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    const std::string text = std::to_string(getpid()) + "\n";
    return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// With mode 0600 only the new owner and root can open the file. Changing the owner needs root.
void handOverSupervisorLock(const std::string& path, uid_t uid, gid_t gid) {
    EXPECT_TRUE(writeFile(path, "", 0600));
    EXPECT_EQ(chown(path.c_str(), uid, gid), 0) << path;
}

// The kernel looks for a free pid above the last one, so 499 is written to get 500. Fork right
// afterwards: any other process started in the namespace first would take the number.
bool nextPidWillBe(pid_t pid) {
    const std::string last = std::to_string(pid - 1);
    int fd = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    bool written = fd >= 0 && write(fd, last.data(), last.size()) == static_cast<ssize_t>(last.size());
    if (fd >= 0)
        close(fd);
    return written;
}

ProcessResult runPrepared(const std::string& path, std::vector<std::string> arguments,
                          const std::function<bool()>& prepare, std::vector<std::string> environment,
                          int timeoutMs) {
    arguments.insert(arguments.begin(), path);
    // These pointers lead into the strings of arguments and environment, so neither vector may
    // change until the child has used them. Both arrays need the closing null.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    ChildProcess child([&] {
        if (!prepare())
            return 98;
        // execve returns only when it fails, so 127 means the program did not start, while 98
        // means the preparation failed.
        execve(path.c_str(), argv.data(), envp.data());
        return 127;
    });
    return child.finish(timeoutMs);
}

bool withoutPtraceCapability() {
    // Root's program gets the bounding set as its capabilities at execve.
    return prctl(PR_CAPBSET_DROP, CAP_SYS_PTRACE, 0, 0, 0) == 0;
}

namespace {

// A mount namespace of the caller's own whose /proc belongs to the sandbox's
// pid namespace, mounted with options.
bool withOwnProc(const char* options) {
    // The mounts are made private before /proc is mounted, because a shared mount would carry the
    // new /proc back into the original namespace.
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, options) == 0;
}

} // namespace

bool asNobodyWithProcessesHidden() {
    // The mount needs root's rights and therefore comes before the change of user; the groups
    // change before the uid for the same reason.
    return withOwnProc("hidepid=2") && setgroups(0, nullptr) == 0 && setgid(Sandbox::nobodyGid) == 0 &&
           setuid(Sandbox::nobodyUid) == 0;
}

bool withProcOfThisPidNamespace() {
    return withOwnProc("");
}

std::function<bool()> withDescriptorLimit(int descriptors) {
    return [descriptors] {
        // The hard limit is lowered as well, so a program without privilege cannot raise it again.
        const rlimit limit{static_cast<rlim_t>(descriptors), static_cast<rlim_t>(descriptors)};
        return setrlimit(RLIMIT_NOFILE, &limit) == 0;
    };
}

void adoptOrphans() {
    // Orphaned descendants then get this process as their parent instead of the namespace's first
    // process.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

int waitForAdopted(pid_t pid, int timeoutMs) {
    int status = -1;
    // waitpid has no time limit of its own, so it is polled without blocking. The status can be
    // read once: a second call for the same process runs into the timeout and gives -1.
    bool ended = pollUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs, 20);
    return ended ? status : -1;
}

void StartedProcessesTest::SetUp() {
    if (!Sandbox::isActive())
        return;
    Sandbox::reset();
    adoptOrphans();
}

void StartedProcessesTest::TearDown() {
    if (!Sandbox::isActive())
        return;
    // Killing comes first, as the reaping collects only processes that have already ended.
    Sandbox::killOtherProcesses();
    reapAdoptedZombies();
}

} // namespace monitortest
