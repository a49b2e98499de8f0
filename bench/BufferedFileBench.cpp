// Reading the lines of a 16 MiB file (from the page cache) through BufferedFile::getTextLine, beside fgets
// on a FILE* and std::getline on a std::ifstream over the same file, each with an 8 KiB buffer; and
// writing the same lines over an existing file through BufferedFile::writeln beside fputs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "io/BufferedFile.h"

namespace {

// Times whole passes over one generated text, with opening and closing the file inside the timed
// loop. The read cases share the file that linesFile() makes once, while each write case has a
// scratch file of its own that its passes overwrite. All cases take their lines from benchLines()
// and report throughput from fileBytes(), so their figures compare only while each one handles
// exactly those lines.
constexpr int BufferSize = 8192;
constexpr size_t FileSize = 16u << 20;

// Lines of 10 to 129 bytes from a fixed sequence, each ended by LF.
const std::vector<std::string>& benchLines() {
    // Built on the first call and kept, so the readers' file, the writers' input and the byte
    // count all come from the same lines.
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> all;
        unsigned state = 12345;
        // The total includes the LF of each line and is tested before a line is added, so the text
        // ends between 16 MiB and 129 bytes beyond it. FileSize is therefore a lower bound, not
        // the exact size.
        for (size_t total = 0; total < FileSize;) {
            // Unsigned arithmetic wraps on overflow by definition, and with the fixed seed every
            // run gets the same lines.
            state = state * 1103515245 + 12345;
            std::string line(10 + (state >> 16) % 120, 'a' + state % 26);
            total += line.size() + 1;
            all.push_back(line);
        }
        return all;
    }();
    return lines;
}

// A file below /tmp, removed at exit.
std::string scratchFile() {
    // mkstemp replaces the X's in place, so this must be a writable array. It also creates the
    // file; only the name is kept, as callers open it again themselves.
    char pattern[] = "/tmp/rozadezod-bench-XXXXXX";
    int descriptor = ::mkstemp(pattern);
    ::close(descriptor);
    static std::vector<std::string> made;
    // The handler is registered once, with the first file, and removes every file added later too.
    // Because the vector is constructed before the registration, the handler runs before the
    // vector is destroyed.
    if (made.empty())
        std::atexit([] {
            for (const std::string& name : made)
                ::unlink(name.c_str());
        });
    made.push_back(pattern);
    return pattern;
}

const std::string& linesFile() {
    static const std::string path = [] {
        std::string name = scratchFile();
        FILE* out = fopen(name.c_str(), "w");
        for (const std::string& line : benchLines()) {
            fputs(line.c_str(), out);
            fputc('\n', out);
        }
        fclose(out);
        return name;
    }();
    return path;
}

// Gives the exact size, LFs included. It walks all lines on each call, which is why the cases call
// it after their timed loop.
size_t fileBytes() {
    size_t total = 0;
    for (const std::string& line : benchLines())
        total += line.size() + 1;
    return total;
}

void BufferedFileGetTextLine(benchmark::State& state) {
    CString name(linesFile().c_str());
    for (auto _ : state) {
        BufferedFile file;
        file.open(name, 0, nullptr);
        String text;
        long long total = 0;
        while (file.getTextLine(text))
            total += text.length;
        file.close();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * fileBytes());
}

void Fgets(benchmark::State& state) {
    char line[BufferSize];
    for (auto _ : state) {
        FILE* in = fopen(linesFile().c_str(), "r");
        // setvbuf has to come after fopen and before the first read of the stream.
        setvbuf(in, nullptr, _IOFBF, BufferSize);
        long long total = 0;
        // The longest line, 129 bytes with LF and a terminator, fits in the array, so each call
        // yields one whole line. Subtracting 1 drops the LF.
        while (fgets(line, sizeof line, in))
            total += strlen(line) - 1;
        fclose(in);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * fileBytes());
}

void IfstreamGetline(benchmark::State& state) {
    for (auto _ : state) {
        std::ifstream in(linesFile());
        std::string text;
        long long total = 0;
        while (std::getline(in, text))
            total += text.size();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * fileBytes());
}

void BufferedFileWriteln(benchmark::State& state) {
    std::string path = scratchFile();
    CString name(path.c_str());
    for (auto _ : state) {
        BufferedFile file;
        file.open(name, FileHandle::OpenWrite | FileHandle::OpenExisting | FileHandle::OpenCreate, nullptr);
        for (const std::string& line : benchLines())
            file.writeln(StringDsc(line.data(), static_cast<int>(line.size())));
        // Ends the file where this pass stopped writing, the counterpart of ftruncate in Fputs.
        file.truncate();
        file.close();
    }
    state.SetBytesProcessed(state.iterations() * fileBytes());
}

void Fputs(benchmark::State& state) {
    std::string path = scratchFile();
    for (auto _ : state) {
        // Overwritten in place and cut at the end, as the BufferedFile run does.
        FILE* out = fopen(path.c_str(), "r+");
        setvbuf(out, nullptr, _IOFBF, BufferSize);
        for (const std::string& line : benchLines()) {
            fputs(line.c_str(), out);
            fputc('\n', out);
        }
        // ftruncate works on the descriptor and knows nothing of stdio's buffer, so the buffered
        // tail has to reach the file first.
        fflush(out);
        if (::ftruncate(fileno(out), ftell(out)) != 0)
            std::abort();
        fclose(out);
    }
    state.SetBytesProcessed(state.iterations() * fileBytes());
}

BENCHMARK(BufferedFileGetTextLine)->Name("BufferedFileReadLines/ours");
BENCHMARK(Fgets)->Name("BufferedFileReadLines/fgets");
BENCHMARK(IfstreamGetline)->Name("BufferedFileReadLines/std::getline");
BENCHMARK(BufferedFileWriteln)->Name("BufferedFileWriteLines/ours");
BENCHMARK(Fputs)->Name("BufferedFileWriteLines/fputs");

} // namespace
