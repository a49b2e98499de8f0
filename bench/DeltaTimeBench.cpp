// DeltaTime::format beside snprintf of the same fields, and a WaitingTime deadline beside
// the same computation with std::chrono.
#include "util/DeltaTime.h"
#include "util/WaitingTime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

const DeltaTime span(1 * DeltaTime::unitsPerDay + 2 * DeltaTime::unitsPerHour +
                     3 * DeltaTime::unitsPerMinute + 4 * DeltaTime::unitsPerSecond +
                     5 * DeltaTime::unitsPerMillisecond);

void deltaTimeFormat(benchmark::State& state) {
    const int flags = DeltaTime::FormatDays | DeltaTime::FormatSeconds | DeltaTime::FormatMilliseconds;
    for (auto _ : state) {
        String text = span.format(flags);
        benchmark::DoNotOptimize(text.pointer);
    }
}
BENCHMARK(deltaTimeFormat)->Name("DeltaTimeFormat/ours");

// The same text with snprintf into a std::string, the fields split by the same divisions.
void snprintfDeltaTime(benchmark::State& state) {
    for (auto _ : state) {
        unsigned long long v = span.hundredsNanoseconds();
        char buffer[64];
        int n =
            snprintf(buffer, sizeof buffer, "%3llu %2u:%02u:%02u.%03u", v / DeltaTime::unitsPerDay,
                     static_cast<unsigned>(v % DeltaTime::unitsPerDay / DeltaTime::unitsPerHour),
                     static_cast<unsigned>(v % DeltaTime::unitsPerHour / DeltaTime::unitsPerMinute),
                     static_cast<unsigned>(v % DeltaTime::unitsPerMinute / DeltaTime::unitsPerSecond),
                     static_cast<unsigned>(v % DeltaTime::unitsPerSecond / DeltaTime::unitsPerMillisecond));
        std::string text(buffer, n);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(snprintfDeltaTime)->Name("DeltaTimeFormat/snprintf");

// A deadline made and asked for the time left, as every timed wait does.
void waitingTimeDeadline(benchmark::State& state) {
    for (auto _ : state) {
        WaitingTime deadline(500);
        benchmark::DoNotOptimize(deadline.timeLeft());
    }
}
BENCHMARK(waitingTimeDeadline)->Name("WaitingTimeDeadline/ours");

void chronoDeadline(benchmark::State& state) {
    using Clock = std::chrono::system_clock;
    for (auto _ : state) {
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(500);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        benchmark::DoNotOptimize(left < 0 ? 0 : left);
    }
}
BENCHMARK(chronoDeadline)->Name("WaitingTimeDeadline/std::chrono");

} // namespace
