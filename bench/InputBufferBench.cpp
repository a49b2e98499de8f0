// Splitting 4 MiB of text into lines through InputBuffer (pieces handed out in place, and text lines
// copied into a String), beside std::getline on a std::istringstream and fgets on a memory stream over
// the same text. The source hands out the text in 8 KiB reads, as a file would.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "io/InputBuffer.h"
#include "lang/String.h"

namespace {

// Splits one generated text into lines in four ways, building a new reader over it in every pass.
// MemoryInput supplies the text to InputBuffer through bufferRead, at most one buffer at a time,
// and the line methods under test draw on that. The text itself is generated once and shared by
// all cases.
constexpr int BufferSize = 8192;

// Lines of 10 to 129 bytes from a fixed sequence, each ended by LF.
const std::string& benchText() {
    static const std::string text = [] {
        std::string all;
        unsigned state = 12345;
        // Tested before each line is added, so the text can end up to 129 bytes past 4 MiB.
        // Throughput therefore uses its real size.
        while (all.size() < (4u << 20)) {
            state = state * 1103515245 + 12345;
            int length = 10 + (state >> 16) % 120;
            for (int i = 0; i < length; i++)
                all += static_cast<char>('a' + (i + length) % 26);
            // Each line starts at a letter that depends on its length: one of 10 letters starts
            // with k, one of 26 with a.
            all += '\n';
        }
        return all;
    }();
    return text;
}

class MemoryInput : public InputBuffer {
public:
    // Only a reference to the text is kept, so the text must outlive the reader; the static one
    // from benchText() does.
    explicit MemoryInput(const std::string& text) : _text(text) { setup(_memory, sizeof _memory); }

protected:
    // Copies the smaller of the room offered and the text left. With 100 bytes left and room for
    // 8192 it returns 100, and the next call returns -1 for the end.
    int bufferRead(char* buffer, int size) override {
        if (_next == _text.size())
            return -1;
        int count = static_cast<int>(std::min<size_t>(size, _text.size() - _next));
        memcpy(buffer, _text.data() + _next, count);
        _next += count;
        return count;
    }

private:
    const std::string& _text;
    size_t _next = 0;
    char _memory[BufferSize];
};

void InputBufferGetLine(benchmark::State& state) {
    for (auto _ : state) {
        MemoryInput input(benchText());
        long long total = 0;
        char* line;
        int count;
        // No line is longer than 130 bytes with its LF, far below the limit passed here. Adding
        // the first character makes the loop read the piece and not just its length.
        while ((count = input.getLine(line, BufferSize)) != -1)
            total += count + line[0];
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * benchText().size());
}

void InputBufferGetTextLine(benchmark::State& state) {
    for (auto _ : state) {
        MemoryInput input(benchText());
        long long total = 0;
        String text;
        while (input.getTextLine(text))
            total += text.length;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * benchText().size());
}

void StdGetline(benchmark::State& state) {
    for (auto _ : state) {
        // The stream makes its own copy of the text, so this case also pays for copying it in
        // every pass.
        std::istringstream stream(benchText());
        long long total = 0;
        std::string text;
        while (std::getline(stream, text))
            total += text.size();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * benchText().size());
}

void Fgets(benchmark::State& state) {
    const std::string& text = benchText();
    char line[BufferSize];
    for (auto _ : state) {
        // The cast only satisfies the signature: a stream opened with "r" doesn't write to the
        // memory.
        FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        setvbuf(stream, nullptr, _IOFBF, BufferSize);
        long long total = 0;
        // The array holds the longest line, so each call returns one line. The LF stays in it and
        // is counted, whereas std::getline drops it.
        while (fgets(line, sizeof line, stream))
            total += strlen(line);
        fclose(stream);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

BENCHMARK(InputBufferGetLine)->Name("InputBufferLines/ours");
BENCHMARK(InputBufferGetTextLine)->Name("InputBufferTextLines/ours");
BENCHMARK(StdGetline)->Name("InputBufferTextLines/std::getline");
BENCHMARK(Fgets)->Name("InputBufferLines/fgets");

} // namespace
