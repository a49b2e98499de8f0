// What the supervisor benchmarks (bench/peers, bench/soak) share: the example daemon they run,
// the build tree's programs, and the readings of a process from /proc. Plain functions, run in
// the tests' sandbox by its main thread.
#pragma once

#include "DaemonTable.h"
#include "SandboxFiles.h"

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// The example daemon every benchmark runs, as the monitor's table knows it.
inline const DaemonInfo& exampleDaemon() {
    static const DaemonInfo* const daemon = findDaemonByExactWord("zolthttpd");
    if (!daemon) {
        fprintf(stderr, "zolthttpd is missing from the daemon table\n");
        exit(1);
    }
    return *daemon;
}

// The build tree's programs, not the sandbox's copies: pages of a program on
// tmpfs always count as dirty, and would be charged to its process.
inline std::string binary(const std::string& name) {
    return std::string(ROZADEZOD_BIN_DIR "/") + name;
}

struct Memory {
    long privateDirtyKb = -1;
    long rssKb = -1;
};

inline Memory memoryOf(pid_t pid) {
    Memory memory;
    std::optional<std::string> rollup = readFile("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::istringstream lines(rollup.value_or(""));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Rss:", 0) == 0)
            memory.rssKb = atol(line.c_str() + 4);
        else if (line.rfind("Private_Dirty:", 0) == 0)
            memory.privateDirtyKb = atol(line.c_str() + 14);
    }
    return memory;
}

// CPU ticks (user and system) and context switches (voluntary and not).
struct Activity {
    long ticks = 0;
    long switches = 0;
};

inline Activity activityOf(pid_t pid) {
    Activity activity;
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
    // Fields after the command name, which may hold blanks: state is field 3,
    // utime and stime are fields 14 and 15.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
    if (values.size() > 12)
        activity.ticks = atol(values[11].c_str()) + atol(values[12].c_str());
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status").value_or(""));
    for (std::string line; std::getline(status, line);)
        if (line.find("ctxt_switches:") != std::string::npos)
            activity.switches += atol(line.c_str() + line.find(':') + 1);
    return activity;
}
