// isWellFormedUtf8 on 1 MiB of mixed text beside two peers in the same run:
// glibc's iconv converting the text to UTF-32, and a plain validator that
// walks the RFC 3629 table byte by byte. Compare the bytes-per-second rates. Each path (the
// vector ones and the byte-wise one that processors without SSSE3 take) is also measured on its
// own beside the plain validator.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "../tests/support/Utf8Reference.h"
#include "lang/String.h"
#include "util/Utf8Validation.h"

namespace {

// Mostly ASCII words with accented Latin, CJK and emoji mixed in, in the
// proportions of a European mail body with the odd Asian name.
const std::string& mixedText() {
    static const std::string text = [] {
        static const char* const words[] = {
            "the ",
            "monitor ",
            "restarts ",
            "ruvud ",
            "after ",
            "five ",
            "seconds ",
            "caf\xC3\xA9 ",
            "na\xC3\xAFve ",
            "\xC3\xBC"
            "ber ",
            "\xE4\xB8\xAD\xE6\x96\x87 ",
            "\xE2\x82\xAC"
            "12 ",
            "\xF0\x9F\x98\x80 ",
            "status = ENOENT\n",
        };
        std::mt19937 random(1);
        std::string result;
        while (result.size() < (1 << 20))
            result += words[random() % std::size(words)];
        result.resize(1 << 20);
        // Cut back to a sequence boundary so that the text stays well formed.
        while ((static_cast<unsigned char>(result.back()) & 0xC0) == 0x80 ||
               static_cast<unsigned char>(result.back()) >= 0xC0)
            result.pop_back();
        return result;
    }();
    return text;
}

const std::string& asciiText() {
    static const std::string text(1 << 20, 'a');
    return text;
}

void libraryValidator(benchmark::State& state, const std::string& text) {
    StringDsc descriptor(text.data(), static_cast<int>(text.size()));
    for (auto _ : state) {
        bool wellFormed = descriptor.isWellFormedUtf8();
        benchmark::DoNotOptimize(wellFormed);
        if (!wellFormed)
            state.SkipWithError("text not well formed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

// One path alone, as it runs on a processor whose fastest path it is.
void libraryPathValidator(benchmark::State& state, Utf8Validation::Path path) {
    if (!Utf8Validation::supports(path)) {
        state.SkipWithError("the processor does not run this path");
        return;
    }
    const std::string& text = mixedText();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (auto _ : state) {
        bool wellFormed = Utf8Validation::wellFormedWith(path, bytes, bytes + text.size());
        benchmark::DoNotOptimize(wellFormed);
        if (!wellFormed)
            state.SkipWithError("text not well formed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

void plainValidator(benchmark::State& state, const std::string& text) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (auto _ : state) {
        bool wellFormed = Utf8Reference::wellFormed(bytes, text.size());
        benchmark::DoNotOptimize(wellFormed);
        if (!wellFormed)
            state.SkipWithError("text not well formed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

void iconvValidator(benchmark::State& state, const std::string& text) {
    iconv_t converter = iconv_open("UTF-32LE", "UTF-8");
    std::vector<char> output(text.size() * 4);
    for (auto _ : state) {
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        char* input = const_cast<char*>(text.data());
        size_t inputLeft = text.size();
        char* out = output.data();
        size_t outputLeft = output.size();
        bool wellFormed = iconv(converter, &input, &inputLeft, &out, &outputLeft) != static_cast<size_t>(-1);
        benchmark::DoNotOptimize(wellFormed);
        if (!wellFormed)
            state.SkipWithError("text not well formed");
    }
    iconv_close(converter);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

void BM_IsWellFormedUtf8Mixed(benchmark::State& state) {
    libraryValidator(state, mixedText());
}
void BM_PlainValidatorMixed(benchmark::State& state) {
    plainValidator(state, mixedText());
}
void BM_IconvMixed(benchmark::State& state) {
    iconvValidator(state, mixedText());
}
void BM_IsWellFormedUtf8Ascii(benchmark::State& state) {
    libraryValidator(state, asciiText());
}
void BM_PlainValidatorAscii(benchmark::State& state) {
    plainValidator(state, asciiText());
}
void BM_IconvAscii(benchmark::State& state) {
    iconvValidator(state, asciiText());
}

BENCHMARK(BM_IsWellFormedUtf8Mixed)->Name("IsWellFormedUtf8Mixed/ours");
BENCHMARK(BM_PlainValidatorMixed)->Name("IsWellFormedUtf8Mixed/plain-validator");
BENCHMARK(BM_IconvMixed)->Name("IsWellFormedUtf8Mixed/iconv");
BENCHMARK(BM_IsWellFormedUtf8Ascii)->Name("IsWellFormedUtf8Ascii/ours");
BENCHMARK(BM_PlainValidatorAscii)->Name("IsWellFormedUtf8Ascii/plain-validator");
BENCHMARK(BM_IconvAscii)->Name("IsWellFormedUtf8Ascii/iconv");

// Each path on its own beside the plain validator: "IsWellFormedUtf8MixedScalarPath",
// "...Ssse3Path" and "...Avx2Path".
const bool pathBenchmarksRegistered = [] {
    for (Utf8Validation::Path path : Utf8Validation::paths) {
        std::string word = Utf8Validation::nameOf(path);
        word[0] = static_cast<char>(toupper(word[0]));
        std::string name = "IsWellFormedUtf8Mixed" + word + "Path";
        benchmark::RegisterBenchmark((name + "/ours").c_str(), libraryPathValidator, path);
        benchmark::RegisterBenchmark((name + "/plain-validator").c_str(), BM_PlainValidatorMixed);
    }
    return true;
}();

} // namespace
