// Reading a 64 MiB file (from the page cache) through FileHandle, beside a raw read(2) loop over the same
// file with the same buffer size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "io/FileHandle.h"

namespace {

// Measures complete sequential reads of one 64 MiB file, each pass opening it anew and reading to
// the end. The benchmark argument sets the buffer size for both cases. benchFile() writes the file
// on its first call and returns the same path from then on.
constexpr long long FileSize = 64LL << 20;

// The file, written once per run and removed at exit.
const std::string& benchFile() {
    static const std::string path = [] {
        char pattern[] = "/tmp/rozadezod-bench-XXXXXX";
        int descriptor = ::mkstemp(pattern);
        // Written in 1 MiB blocks, so 64 writes make the file. A short write aborts the run, which
        // keeps the size equal to the FileSize that the throughput is computed from.
        std::vector<char> block(1 << 20, 'x');
        for (long long written = 0; written < FileSize; written += block.size())
            if (::write(descriptor, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                std::abort();
        ::close(descriptor);
        // Static, so that the exit handler can use it without a capture, and constructed before
        // the handler is registered, so it still exists when the handler runs.
        static std::string name = pattern;
        std::atexit([] { ::unlink(name.c_str()); });
        return name;
    }();
    return path;
}

void FileHandleRead(benchmark::State& state) {
    std::vector<char> buffer(state.range(0));
    // If this case runs first, the file is created here, before timing starts.
    CString name(benchFile().c_str());
    for (auto _ : state) {
        FileHandle handle;
        handle.open(name, 0, nullptr);
        long long total = 0;
        int count;
        // The loop takes -1 as the end of the file, where the raw read(2) loop stops at 0 or an
        // error.
        while ((count = handle.read(buffer.data(), static_cast<int>(buffer.size()))) != -1)
            total += count;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * FileSize);
}

void RawRead(benchmark::State& state) {
    std::vector<char> buffer(state.range(0));
    for (auto _ : state) {
        int descriptor = ::open(benchFile().c_str(), O_RDONLY);
        long long total = 0;
        ssize_t count;
        while ((count = ::read(descriptor, buffer.data(), buffer.size())) > 0)
            total += count;
        ::close(descriptor);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * FileSize);
}

BENCHMARK(FileHandleRead)->Name("FileHandleRead/ours")->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(RawRead)->Name("FileHandleRead/read()")->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

} // namespace
