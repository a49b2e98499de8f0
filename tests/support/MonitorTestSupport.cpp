#include "MonitorTestSupport.h"

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
        pid_t pid = atoi(entry->d_name);
        if (pid <= 0)
            continue;
        // A process may end while its entry is read: that is no error here.
        std::string text = readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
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

void reapAdoptedZombies() {
    for (pid_t zombie : zombiesOf(getpid()))
        waitpid(zombie, nullptr, WNOHANG);
}

std::string daemonEndText(const std::string& daemon, pid_t pid, const char* how, int code) {
    return daemon + "(" + std::to_string(pid) + ") " + how + " = " + std::to_string(code);
}

void adoptOrphans() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

int waitForAdopted(pid_t pid, int timeoutMs) {
    int status = -1;
    bool ended = pollUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs, 20);
    return ended ? status : -1;
}

} // namespace monitortest
