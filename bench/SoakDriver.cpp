// A crash loop of the monitor, time-scaled: the example daemon zolthttpd dies of SIGSEGV at every
// start after the first, and the supervisor (the dynamically linked twin of the program, with
// bench/RestartPauseShim.cpp preloaded) restarts it at once instead of five seconds later, until
// it has restarted it the given number of times. Every few seconds it samples the supervisor's
// private dirty memory and RSS, its open descriptors, its CPU time per restart and the status
// line; at the end it gives the restarts in the status and in the record, the "killed" lines that
// reached the system log, the stop's time and status, and what is left running. Runs in the
// tests' sandbox (a private mount namespace with its own /run and a real receiver at /dev/log),
// as root, from bench/soak; not part of CI.

#include "ChildProcess.h"
#include "SandboxCore.h"
#include "SupervisorMeasures.h"
#include "SupervisorRecord.h"
#include "SysLogReceiver.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

struct Usage {
    Memory memory;
    int descriptors = -1;
    long cpuTicks = -1; // user and system
};

Usage usageOf(pid_t pid) {
    Usage usage{memoryOf(pid), -1, activityOf(pid).ticks};
    if (DIR* directory = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        usage.descriptors = 0;
        while (const dirent* entry = readdir(directory))
            usage.descriptors += entry->d_name[0] != '.';
        closedir(directory);
    }
    return usage;
}

// What reached the system log: the supervisor's "killed" lines, and any other line of it.
struct LogCount {
    long killed = 0;
    long otherMonitorLines = 0;
    std::string firstOther;
};

void countLog(LogCount& count) {
    for (const LogLine& line : SysLogReceiver::drain()) {
        if (line.identity != "rozadezod")
            continue;
        if (line.text.find(") killed, signal = ") != std::string::npos) {
            ++count.killed;
        } else if (count.otherMonitorLines++ == 0) {
            count.firstOther = line.text;
        }
    }
}

// Reads the log until nothing more arrives for quietMs.
void countLogUntilQuiet(LogCount& count, int quietMs) {
    for (long before = -1; before != count.killed + count.otherMonitorLines;) {
        before = count.killed + count.otherMonitorLines;
        usleep(static_cast<useconds_t>(quietMs) * 1000);
        countLog(count);
    }
}

std::string statusLine() {
    const ProcessResult status =
        runProgram(binary("rozadezod"), ProcessOptions({"--status", exampleDaemon().word}));
    std::string line = status.out;
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line + " (" + std::to_string(status.exitStatus()) + ")";
}

int restartsRecorded() {
    SupervisorRecord record;
    return readSupervisorRecord(exampleDaemon().supervisorRecord, record) ? record.restarts : -1;
}

// The processes of the namespace besides this one and pid 1.
std::vector<std::string> processesLeft() {
    std::vector<std::string> left;
    DIR* proc = opendir("/proc");
    if (!proc)
        return left;
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
        if (pid > 1 && pid != getpid() && Sandbox::processIsAlive(pid)) {
            std::string name = readFile("/proc/" + std::to_string(pid) + "/comm").value_or("?\n");
            name.pop_back();
            left.push_back(name + " (" + std::to_string(pid) + ")");
        }
    }
    closedir(proc);
    return left;
}

struct Sample {
    double seconds;
    int restarts;
    Usage usage;
    std::string status;
};

void printSamples(const std::vector<Sample>& samples, long ticksPerSecond) {
    printf("| time | restarts | restarts per second | private dirty | RSS | descriptors | supervisor CPU per "
           "restart | status |\n");
    printf("|---|---|---|---|---|---|---|---|\n");
    for (size_t index = 0; index < samples.size(); index++) {
        const Sample& sample = samples[index];
        std::string rate = "-", cpu = "-";
        if (index > 0) {
            const Sample& before = samples[index - 1];
            const int restarts = sample.restarts - before.restarts;
            char text[32];
            snprintf(text, sizeof text, "%.0f", restarts / (sample.seconds - before.seconds));
            rate = text;
            if (restarts > 0) {
                snprintf(text, sizeof text, "%.0f us",
                         1e6 * static_cast<double>(sample.usage.cpuTicks - before.usage.cpuTicks) /
                             ticksPerSecond / restarts);
                cpu = text;
            }
        }
        printf("| %.0f s | %d | %s | %ld KiB | %ld KiB | %d | %s | %s |\n", sample.seconds, sample.restarts,
               rate.c_str(), sample.usage.memory.privateDirtyKb, sample.usage.memory.rssKb,
               sample.usage.descriptors, cpu.c_str(), sample.status.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    const int target = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const int sampleSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    // The soak gives up after this, whatever the count.
    const double longestSeconds = 540;
    if (!Sandbox::enter()) {
        fprintf(stderr, "The soak needs root for its sandbox: %s\n", Sandbox::whyInactive().c_str());
        return 1;
    }
    sync();
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Sandbox::reset();
    const std::string word = exampleDaemon().word;
    const ProcessResult start =
        runProgram(binary(ROZADEZOD_PRELOADABLE_MONITOR),
                   ProcessOptions({"--start", word}, {"LD_PRELOAD=" ROZADEZOD_RESTART_PAUSE_SHIM,
                                                      "ZOLT_EXAMPLE_PLAN=serve,crash:11@0"}));
    SupervisorRecord record;
    if (start.exitStatus() != 0 || !readSupervisorRecord(exampleDaemon().supervisorRecord, record) ||
        record.daemon <= 0) {
        fprintf(stderr, "the start failed: %s\n%s", start.describe().c_str(), start.err.c_str());
        return 1;
    }
    const pid_t supervisor = record.supervisor;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    fprintf(stderr, "supervisor %d; killing the first daemon, then %d restarts...\n", supervisor, target);

    LogCount log;
    countLog(log);
    const Clock::time_point began = Clock::now();
    std::vector<Sample> samples{{0, restartsRecorded(), usageOf(supervisor), statusLine()}};
    kill(record.daemon, SIGSEGV);
    int restarts = 0;
    while (restarts < target && secondsSince(began) < longestSeconds && Sandbox::processIsAlive(supervisor)) {
        usleep(20 * 1000);
        countLog(log);
        restarts = restartsRecorded();
        if (secondsSince(began) >= samples.back().seconds + sampleSeconds || restarts >= target) {
            samples.push_back({secondsSince(began), restarts, usageOf(supervisor), statusLine()});
            fprintf(stderr, "%.0f s: %d restarts\n", samples.back().seconds, restarts);
        }
    }
    const double loopSeconds = secondsSince(began);

    const Clock::time_point stopBegan = Clock::now();
    const ProcessResult stop = runProgram(binary("rozadezod"), ProcessOptions({"--stop", word}), 60000);
    const double stopSeconds = secondsSince(stopBegan);
    countLogUntilQuiet(log, 300);
    const int finalRestarts = restartsRecorded();
    const std::vector<std::string> left = processesLeft();
    const Usage first = samples.front().usage, last = samples.back().usage;

    printSamples(samples, ticksPerSecond);
    printf("\n| figure | value |\n|---|---|\n");
    printf("| restarts | %d in %.1f s, %.0f a second |\n", samples.back().restarts, loopSeconds,
           samples.back().restarts / loopSeconds);
    printf("| supervisor CPU per restart, whole run | %.0f us |\n",
           1e6 * static_cast<double>(last.cpuTicks - first.cpuTicks) / ticksPerSecond /
               std::max(1, samples.back().restarts - samples.front().restarts));
    // The first sample is taken before the loop; the second, once the loop has touched all it
    // touches, is where growth would show.
    const Usage& warm = samples[std::min<size_t>(1, samples.size() - 1)].usage;
    printf(
        "| private dirty / RSS / descriptors: before the loop; after %d s; at the end | %ld / %ld KiB / %d; "
        "%ld / %ld KiB / %d; %ld / %ld KiB / %d |\n",
        sampleSeconds, first.memory.privateDirtyKb, first.memory.rssKb, first.descriptors,
        warm.memory.privateDirtyKb, warm.memory.rssKb, warm.descriptors, last.memory.privateDirtyKb,
        last.memory.rssKb, last.descriptors);
    printf("| last status line | %s |\n", samples.back().status.c_str());
    printf("| restarts in the record after the stop | %d |\n", finalRestarts);
    printf("| \"killed\" lines in the system log | %ld |\n", log.killed);
    printf("| other lines of rozadezod in the system log | %ld%s%s |\n", log.otherMonitorLines,
           log.firstOther.empty() ? "" : ", the first: ", log.firstOther.c_str());
    printf("| stop | %s after %.3f s |\n", stop.describe().c_str(), stopSeconds);
    std::string leftText;
    for (const std::string& process : left)
        leftText += (leftText.empty() ? "" : ", ") + process;
    printf("| left running | %s |\n", left.empty() ? "nothing" : leftText.c_str());
    Sandbox::killOtherProcesses();
    return 0;
}
