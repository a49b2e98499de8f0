// String objects and the string extras beside standard peers: creating a string object against
// std::make_shared<std::string>, hashCode against std::hash (a long text and short keys), dumpMemory against
// a snprintf dump, stringWithContentOfFile against fopen and fread.
#include "lang/StringObject.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "io/File.h"
#include "lang/StringHash.h"

namespace {

// The 32 characters are more than the usual standard libraries keep inside a std::string object,
// so the std::make_shared peer pays a second allocation for the text, besides the block that holds
// object and count.
const std::string word = "a word of thirty-two characters.";

// Gives byte i the low eight bits of 7 * i. As 7 is odd, any 256 bytes in a row hold each value
// once: 36 gives 252, and 37 gives 259, which wraps to 3. Byte 0 is zero, so the text has to
// travel with its length and not as a C string.
std::string bytesOfAllValues(int count) {
    std::string bytes;
    for (int i = 0; i < count; i++)
        bytes += static_cast<char>(i * 7);
    return bytes;
}

// The size has to stay a multiple of 16: snprintfDump reads whole rows of 16 bytes without looking
// for the end. 4096 bytes make 256 rows.
const std::string dumped = bytesOfAllValues(4096);

void newStringObject(benchmark::State& state) {
    const StringDsc text(word.data(), static_cast<int>(word.size()));
    for (auto _ : state) {
        Ptr<StringObject> object = StringObject::New(text);
        benchmark::DoNotOptimize(object.get());
    }
}
BENCHMARK(newStringObject)->Name("NewStringObject/ours");

void makeSharedString(benchmark::State& state) {
    for (auto _ : state) {
        auto object = std::make_shared<std::string>(word);
        benchmark::DoNotOptimize(object.get());
    }
}
BENCHMARK(makeSharedString)->Name("NewStringObject/std::make_shared");

void hashCode(benchmark::State& state) {
    Ptr<StringObject> object = StringObject::New(StringDsc(dumped.data(), static_cast<int>(dumped.size())));
    for (auto _ : state)
        benchmark::DoNotOptimize(object->hashCode());
    state.SetBytesProcessed(state.iterations() * dumped.size());
}
BENCHMARK(hashCode)->Name("StringObjectHashCode/ours");

void stdHash(benchmark::State& state) {
    const std::string_view text(dumped);
    for (auto _ : state)
        benchmark::DoNotOptimize(std::hash<std::string_view>()(text));
    state.SetBytesProcessed(state.iterations() * dumped.size());
}
BENCHMARK(stdHash)->Name("StringObjectHashCode/std::hash");

// The path of processors without AVX2, on the same text.
void hashScalarPath(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(StringHash::hashScalar(dumped.data(), dumped.size()));
    state.SetBytesProcessed(state.iterations() * dumped.size());
}
BENCHMARK(hashScalarPath)->Name("StringObjectHashCodeScalarPath/ours");
// stdHash is registered a second time, so that the scalar path has its peer under the same name
// prefix in the results.
BENCHMARK(stdHash)->Name("StringObjectHashCodeScalarPath/std::hash");

// Keys of a hash table are mostly short: the first state.range(0) bytes of the same text.
void hashCodeShort(benchmark::State& state) {
    // The argument is a length in bytes and may not pass the 4096 of dumped, as nothing here
    // checks it. The object is made once, outside the timed loop.
    Ptr<StringObject> object = StringObject::New(StringDsc(dumped.data(), static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(object->hashCode());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(hashCodeShort)->Name("StringObjectHashCodeShort/ours")->Arg(7)->Arg(16)->Arg(40)->Arg(64);

void stdHashShort(benchmark::State& state) {
    const std::string_view text(dumped.data(), static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(std::hash<std::string_view>()(text));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(stdHashShort)->Name("StringObjectHashCodeShort/std::hash")->Arg(7)->Arg(16)->Arg(40)->Arg(64);

void dumpMemory(benchmark::State& state) {
    for (auto _ : state) {
        String dump = String::dumpMemory(dumped.data(), static_cast<int>(dumped.size()));
        benchmark::DoNotOptimize(dump.pointer);
    }
    state.SetBytesProcessed(state.iterations() * dumped.size());
}
BENCHMARK(dumpMemory)->Name("DumpMemory/ours");

// The same dump made the usual way: snprintf for each byte's digits into a std::string.
void snprintfDump(benchmark::State& state) {
    for (auto _ : state) {
        std::string dump;
        // A row takes 50 characters: 32 digits, a blank, 16 characters of text and a line feed.
        // For 4096 bytes that is 256 * 50 = 12800, reserved at once so that the appends don't
        // reallocate.
        dump.reserve(dumped.size() / 16 * 50);
        for (size_t row = 0; row < dumped.size(); row += 16) {
            char digits[3];
            for (size_t i = row; i < row + 16; i++) {
                // The cast keeps a byte of 128 or more from being widened to a negative int where
                // char is signed: 0x85 would print as FFFFFF85 and be cut to FF.
                snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(dumped[i]));
                dump += digits;
            }
            dump += ' ';
            for (size_t i = row; i < row + 16; i++)
                dump += isprint(static_cast<unsigned char>(dumped[i])) ? dumped[i] : '.';
            dump += '\n';
        }
        benchmark::DoNotOptimize(dump.data());
    }
    state.SetBytesProcessed(state.iterations() * dumped.size());
}
BENCHMARK(snprintfDump)->Name("DumpMemory/snprintf");

// A file of 64 KiB in /tmp, removed at exit.
class BenchFile {
public:
    BenchFile() {
        // mkstemp writes the unique name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/rozadezod-bench-XXXXXX";
        const int descriptor = mkstemp(name);
        if (descriptor < 0)
            abort();
        _path = name;
        const std::string content = bytesOfAllValues(65536);
        // A short write ends the program too: the benchmarks count 65536 bytes a round, and a
        // smaller file would falsify their throughput.
        if (write(descriptor, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
            abort();
        close(descriptor);
    }
    ~BenchFile() { unlink(_path.c_str()); }
    const std::string& path() const { return _path; }

private:
    std::string _path;
};

void stringWithContentOfFile(benchmark::State& state) {
    BenchFile file;
    Ptr<File> path = new File(CString(file.path().c_str()));
    for (auto _ : state) {
        String content = String::stringWithContentOfFile(path);
        benchmark::DoNotOptimize(content.pointer);
    }
    state.SetBytesProcessed(state.iterations() * 65536);
}
BENCHMARK(stringWithContentOfFile)->Name("StringWithContentOfFile/ours");

void freadWholeFile(benchmark::State& state) {
    BenchFile file;
    for (auto _ : state) {
        FILE* stream = fopen(file.path().c_str(), "rb");
        // The length is found by seeking to the end; without the seek back, fread would start
        // there and read nothing.
        fseek(stream, 0, SEEK_END);
        std::string content(static_cast<size_t>(ftell(stream)), '\0');
        fseek(stream, 0, SEEK_SET);
        benchmark::DoNotOptimize(fread(content.data(), 1, content.size(), stream));
        fclose(stream);
        benchmark::DoNotOptimize(content.data());
    }
    state.SetBytesProcessed(state.iterations() * 65536);
}
BENCHMARK(freadWholeFile)->Name("StringWithContentOfFile/fread");

} // namespace
