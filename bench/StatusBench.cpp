// Status names and status-bearing exceptions beside their standard peers:
// the name lookup against glibc's strerrorname_np into a std::string, and a
// thrown IOException with its what() against std::system_error.

#include "lang/String.h"
#include "lib/IOException.h"
#include "lib/status.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace {

// Each pair times one job twice, ours first and the standard peer second, under one Name with the
// side after the slash. The four lookup benchmarks step through this shared table, so a result
// averages over all its codes instead of timing one lookup. The two throwing benchmarks use ENOENT
// alone and time construction, throw, catch and what() together.
constexpr int codes[] = {ENOENT, EAGAIN, ECONNREFUSED, EACCES, StatusEndOfFile, 41, ETIMEDOUT, EPIPE};
constexpr int codeCount = sizeof(codes) / sizeof(codes[0]);

void StatusToString(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        // The counter wraps at the table's end: with eight codes, iteration 8 is back at codes[0].
        String name = Status(codes[i++ % codeCount]).toString();
        benchmark::DoNotOptimize(name.pointer);
    }
}
BENCHMARK(StatusToString)->Name("StatusToString/ours");

void StdStrerrorName(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        const char* name = strerrorname_np(codes[i++ % codeCount]);
        // strerrorname_np returns null for a number it has no name for, and building a std::string
        // from null is undefined, hence the "?".
        std::string text(name ? name : "?");
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(StdStrerrorName)->Name("StatusToString/strerrorname_np");

void FormatStatusNameAndText(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        String s;
        FormatStatus(s, codes[i++ % codeCount], FormatStatusName | FormatStatusText);
        benchmark::DoNotOptimize(s.pointer);
    }
}
BENCHMARK(FormatStatusNameAndText)->Name("FormatStatusNameAndText/ours");

void StdErrorCodeMessage(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        // message() gives the description only, without the symbolic name.
        std::string text = std::error_code(codes[i++ % codeCount], std::generic_category()).message();
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(StdErrorCodeMessage)->Name("FormatStatusNameAndText/std::error_code");

void ThrowIOException(benchmark::State& state) {
    for (auto _ : state) {
        try {
            throw IOException("Error opening /var/run/zolt.pid", ENOENT);
        } catch (const std::exception& e) {
            // Reading what() through the base class keeps both catch blocks alike.
            benchmark::DoNotOptimize(e.what());
        }
    }
}
BENCHMARK(ThrowIOException)->Name("ThrowIOException/ours");

void ThrowStdSystemError(benchmark::State& state) {
    for (auto _ : state) {
        try {
            throw std::system_error(ENOENT, std::generic_category(), "Error opening /var/run/zolt.pid");
        } catch (const std::exception& e) {
            benchmark::DoNotOptimize(e.what());
        }
    }
}
BENCHMARK(ThrowStdSystemError)->Name("ThrowIOException/std::system_error");

} // namespace
