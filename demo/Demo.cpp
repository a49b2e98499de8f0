// A tour of the monitor's main job, in the sandbox of the tests (a private
// /run and /dev, a real /dev/log receiver): start both example daemons under
// rozadezod, let the web monitor crash and come back five seconds later,
// refuse a second start, stop both, ask for the status at each stage (as
// "sv status" or s6-svstat would be asked), and show every line that reached the
// system log, as a system log shows it. The daemons are those of the monitor's
// table: first the mail server, then its web monitor.

#include "DaemonTable.h"
#include "SandboxCore.h"

#include <syslog.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point demoStart = Clock::now();

double secondsSinceStart() {
    return std::chrono::duration<double>(Clock::now() - demoStart).count();
}

const DaemonInfo& mailServer = daemonTable[0];
const DaemonInfo& webMonitor = daemonTable[1];

std::vector<LogLine> allLines;

// "daemon.info rozadezod[4]: text", as a system log writes the line's
// facility, severity and identity; without the example daemons' time stamps.
std::string asInSystemLog(const LogLine& line) {
    static const char* const severities[] = {"emerg",   "alert",  "crit", "err",
                                             "warning", "notice", "info", "debug"};
    const char* facility = (line.priority & LOG_FACMASK) == LOG_DAEMON ? "daemon" : "user";
    std::string shown =
        std::string(facility) + "." + severities[LOG_PRI(line.priority)] + " " + line.identity;
    // Appended piece by piece: "[" + std::to_string(...) would insert the bracket in front of
    // the number's text, moving it, and g++ 12 warns of an overlapping copy (-Wrestrict) there.
    if (line.pid >= 0) {
        shown += '[';
        shown += std::to_string(line.pid);
        shown += ']';
    }
    return shown + ": " + withoutExampleStamp(line.text);
}

void showLine(const LogLine& line) {
    printf("  [%5.2f s] %s\n", secondsSinceStart(), asInSystemLog(line).c_str());
    allLines.push_back(line);
}

// Shows what reaches the log for the next milliseconds, or until a line of
// identity (if one is given) that starts with prefix.
void watchLog(int milliseconds, const std::string& identity = "", const std::string& prefix = "") {
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < end) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        std::optional<LogLine> line = SysLogReceiver::next(left);
        if (!line)
            continue;
        showLine(*line);
        if (!identity.empty() && line->identity == identity &&
            withoutExampleStamp(line->text).rfind(prefix, 0) == 0)
            return;
    }
}

// Runs rozadezod with the arguments; a start with a plan tells the example
// daemon what to do (it serves without one).
void monitor(const std::vector<std::string>& arguments, const std::string& plan = "") {
    std::string shown = plan.empty() ? "rozadezod" : "ZOLT_EXAMPLE_PLAN=" + plan + " rozadezod";
    for (const std::string& argument : arguments)
        shown += " " + argument;
    printf("\n[%5.2f s] $ %s\n", secondsSinceStart(), shown.c_str());
    Clock::time_point begin = Clock::now();
    std::vector<std::string> environment;
    if (!plan.empty())
        environment.push_back("ZOLT_EXAMPLE_PLAN=" + plan);
    ChildProcess child(Sandbox::programPath("rozadezod"), ProcessOptions{arguments, environment});
    // Lines logged while the command runs are shown as they arrive.
    while (!child.wait(20) && std::chrono::duration<double>(Clock::now() - begin).count() < 90)
        for (const LogLine& line : SysLogReceiver::drain())
            showLine(line);
    ProcessResult result = child.finish(1000);
    double took = std::chrono::duration<double>(Clock::now() - begin).count();
    if (!result.out.empty())
        printf("%s", result.out.c_str());
    if (!result.err.empty())
        printf("  stderr: %s", result.err.c_str());
    printf("  -> %s after %.2f s\n", result.describe().c_str(), took);
    for (const LogLine& line : SysLogReceiver::drain())
        showLine(line);
}

void showStatus(const std::vector<std::string>& daemons) {
    for (const std::string& daemon : daemons)
        monitor({"--status", daemon});
}

void say(const std::string& text) {
    printf("\n%s\n", text.c_str());
}

} // namespace

int main() {
    if (!Sandbox::enter()) {
        fprintf(stderr, "The demo needs root for its private sandbox: %s\n", Sandbox::whyInactive().c_str());
        return 1;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string web = webMonitor.word;
    const std::string mail = mailServer.word;
    say("rozadezod demo: a private /run and /dev with a system-log receiver at /dev/log.\n" + web +
        " will crash with SIGSEGV 3 s after it comes up; " + mail + " takes 1.5 s to open its\n" +
        "command socket, and the start of " + mail + " returns only once that socket answers.\n" +
        "--debug makes the supervisor log each start and end of its daemon as well.");

    monitor({"--start", "--debug", web}, "crash:11@3000,serve");
    monitor({"--start", "--debug", mail}, "slow:1500");

    say("The status of both while they run:");
    showStatus({web, mail});

    say("Waiting for " + web + " to crash...");
    watchLog(5000, "rozadezod", web + "(");
    say("In the supervisor's 5 s pause the status tells how the daemon last ended:");
    showStatus({web});

    say("Waiting for the supervisor to restart it...");
    watchLog(7000, web, "serving on pid");
    say("The restarted daemon, with the supervisor's count of restarts:");
    showStatus({web});

    say("A second start while the daemon runs (its pid-file lock is held) does nothing:");
    monitor({"--start", web});

    say("Stopping both daemons (SIGTERM every 500 ms until they are gone):");
    monitor({"--stop", web});
    monitor({"--stop", mail});
    watchLog(700);
    showStatus({web, mail});

    say("Everything rozadezod wrote to the system log:");
    for (const LogLine& line : allLines)
        if (line.identity == "rozadezod")
            printf("  %s\n", asInSystemLog(line).c_str());
    Sandbox::killOtherProcesses();
    return 0;
}
