// isWellFormedUtf8 on 1 MiB of mixed text beside two peers in the same run:
// glibc's iconv converting the text to UTF-32, and a plain validator that
// walks the RFC 3629 table byte by byte. Compare the bytes-per-second rates. The byte-wise path
// that processors without AVX2 take is measured on its own beside the plain validator.
#include <benchmark/benchmark.h>
#include <iconv.h>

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

// The byte-wise path alone, as it runs on a processor without AVX2.
void libraryScalarValidator(benchmark::State& state, const std::string& text) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (auto _ : state) {
        bool wellFormed = Utf8Validation::wellFormedScalar(bytes, bytes + text.size());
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
void BM_IsWellFormedUtf8ScalarMixed(benchmark::State& state) {
    libraryScalarValidator(state, mixedText());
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
BENCHMARK(BM_IsWellFormedUtf8ScalarMixed)->Name("IsWellFormedUtf8MixedScalarPath/ours");
BENCHMARK(BM_PlainValidatorMixed)->Name("IsWellFormedUtf8MixedScalarPath/plain-validator");
BENCHMARK(BM_PlainValidatorMixed)->Name("IsWellFormedUtf8Mixed/plain-validator");
BENCHMARK(BM_IconvMixed)->Name("IsWellFormedUtf8Mixed/iconv");
BENCHMARK(BM_IsWellFormedUtf8Ascii)->Name("IsWellFormedUtf8Ascii/ours");
BENCHMARK(BM_PlainValidatorAscii)->Name("IsWellFormedUtf8Ascii/plain-validator");
BENCHMARK(BM_IconvAscii)->Name("IsWellFormedUtf8Ascii/iconv");

} // namespace
