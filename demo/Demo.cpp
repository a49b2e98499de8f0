// A tour of the monitor's main job, in the sandbox of the tests (a private
// /run and /dev, a real /dev/log receiver): start both example daemons under
// rozadezod, let zolthttpd crash and come back five seconds later, refuse a
// second start, stop both, and show every line that reached the system log.

#include "SandboxCore.h"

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

std::vector<LogLine> allLines;

void showLine(const LogLine& line) {
    printf("  [%5.2f s] log  %s\n", secondsSinceStart(), line.brief().c_str());
    allLines.push_back(line);
}

// Shows what reaches the log for the next milliseconds.
void watchLog(int milliseconds) {
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < end) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (std::optional<LogLine> line = SysLogReceiver::next(left))
            showLine(*line);
    }
}

// Runs rozadezod with the arguments and the example daemons' plan.
void monitor(const std::vector<std::string>& arguments, const std::string& plan = "serve") {
    std::string shown = "rozadezod";
    for (const std::string& argument : arguments)
        shown += " " + argument;
    printf("\n[%5.2f s] $ ZOLT_EXAMPLE_PLAN=%s %s\n", secondsSinceStart(), plan.c_str(), shown.c_str());
    Clock::time_point begin = Clock::now();
    ChildProcess child(Sandbox::programPath("rozadezod"),
                       ProcessOptions{arguments, {"ZOLT_EXAMPLE_PLAN=" + plan}});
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

void say(const char* text) {
    printf("\n%s\n", text);
}

} // namespace

int main() {
    if (!Sandbox::enter()) {
        fprintf(stderr, "The demo needs root for its private sandbox: %s\n", Sandbox::whyInactive().c_str());
        return 1;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    say("rozadezod demo: a private /run and /dev with a system-log receiver at /dev/log.\n"
        "zolthttpd will crash with SIGSEGV 1.5 s after it comes up; ruvud takes 1.5 s to open its\n"
        "command socket, and the start of ruvud returns only once that socket answers.");

    monitor({"--start", "--debug", "zolthttpd"}, "crash:11@1500,serve");
    monitor({"--start", "ruvud"}, "slow:1500");

    say("Waiting for zolthttpd to crash and for the supervisor to restart it 5 s later...");
    watchLog(7500);

    say("A second start while the daemon runs (its pid-file lock is held) does nothing:");
    monitor({"--start", "zolthttpd"});

    say("Stopping both daemons (SIGTERM every 500 ms until they are gone):");
    monitor({"--stop", "zolthttpd"});
    monitor({"--stop", "ruvud"});
    watchLog(700);

    say("Everything rozadezod wrote to the system log:");
    for (const LogLine& line : allLines)
        if (line.identity == "rozadezod")
            printf("  %s\n", line.brief().c_str());
    Sandbox::killOtherProcesses();
    return 0;
}
