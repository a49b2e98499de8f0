// Format beside snprintf on the supervisor's typical log line, into a string that is reused.
#include "lang/Format.h"

#include "DaemonTable.h"
#include "lang/String.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

const char* const daemonName = daemonTable[0].word;
const long long pid = 123456;

void formatLogLine(benchmark::State& state) {
    String s;
    for (auto _ : state) {
        // Format appends, so without this reset the string would grow with every pass.
        s.SetLength(0);
        Format(s, "%s started on pid %lld", daemonName, pid);
        benchmark::DoNotOptimize(s.pointer);
    }
}
BENCHMARK(formatLogLine)->Name("FormatLogLine/ours");

void snprintfLogLine(benchmark::State& state) {
    char buffer[128];
    for (auto _ : state) {
        const int n = snprintf(buffer, sizeof buffer, "%s started on pid %lld", daemonName, pid);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(snprintfLogLine)->Name("FormatLogLine/snprintf");

// snprintf into a growing std::string, the nearest standard peer of appending to a String.
void snprintfIntoStdString(benchmark::State& state) {
    std::string s;
    for (auto _ : state) {
        s.clear();
        // With a null buffer and size 0, snprintf only returns the length, 27 for this line. The
        // string is resized to that, and the second call gets 28 so that its terminator lands on
        // the string's own.
        const int n = snprintf(nullptr, 0, "%s started on pid %lld", daemonName, pid);
        s.resize(n);
        snprintf(s.data(), n + 1, "%s started on pid %lld", daemonName, pid);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(snprintfIntoStdString)->Name("FormatLogLine/snprintf+std::string");

void formatPaddedText(benchmark::State& state) {
    String s;
    for (auto _ : state) {
        s.SetLength(0);
        Format(s, "[%-12s|%12s] 0x%P", daemonName, daemonName, &s);
        benchmark::DoNotOptimize(s.pointer);
    }
}
BENCHMARK(formatPaddedText)->Name("FormatPaddedText/ours");

void snprintfPaddedText(benchmark::State& state) {
    char buffer[128];
    for (auto _ : state) {
        // With a width of 12, the five letters of the name get seven blanks after them in the
        // first field and before them in the second.
        const int n = snprintf(buffer, sizeof buffer, "[%-12s|%12s] 0x%llX", daemonName, daemonName,
                               reinterpret_cast<unsigned long long>(&buffer));
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(snprintfPaddedText)->Name("FormatPaddedText/snprintf");

} // namespace
