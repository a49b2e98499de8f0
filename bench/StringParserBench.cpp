// scanUnsigned and scanInt64 beside std::from_chars over the same list of numbers.
#include "util/StringParser.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>

namespace {

// Numbers of mixed lengths separated by single blanks, from a fixed seed. The branch predictor
// learns much of the lengths of 10,000 numbers read again and again; it cannot learn those of
// 100,000, which is closer to text read once.
std::string numbers(bool withSign, int count = 10000) {
    std::mt19937_64 random(20261220);
    std::string text;
    for (int i = 0; i < count; ++i) {
        // Up to 9 digits without a sign, at most 999,999,999, which fits the uint32_t of
        // fromCharsUnsigned; up to 18 with one, which fits an int64_t.
        const int digits = 1 + random() % (withSign ? 18 : 9);
        // The first digit may be 0, and std::to_string writes no leading zeros, so a number can
        // come out shorter than digits: 0, 0, 7 becomes "7".
        unsigned long long value = random() % 10;
        for (int d = 1; d < digits; ++d)
            value = value * 10 + random() % 10;
        if (withSign && random() % 2)
            text += '-';
        text += std::to_string(value);
        // The last number gets its blank too. The reading loops step over one character after each
        // number without a test, and so land exactly on the end.
        text += ' ';
    }
    return text;
}

const std::string unsignedText = numbers(false);
const std::string signedText = numbers(true);
const std::string manyUnsignedText = numbers(false, 100000);

// The text is a template parameter, so that one body serves the short and the long list; a
// reference parameter of this kind needs an object of static storage duration.
template <const std::string& numbersText> void scanUnsigned(benchmark::State& state) {
    const StringDsc text(numbersText.data(), static_cast<int>(numbersText.size()));
    for (auto _ : state) {
        StringParser parser(text, 0);
        unsigned long long sum = 0;
        while (!parser.atEnd()) {
            sum += parser.scanUnsigned();
            // Steps over the blank that stopped the scan: in "12 7 " the parser goes from 0 to 2,
            // 3, 4 and 5, where atEnd ends the loop.
            parser.advance(1);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * numbersText.size());
}
BENCHMARK(scanUnsigned<unsignedText>)->Name("ScanUnsigned/ours");
BENCHMARK(scanUnsigned<manyUnsignedText>)->Name("ScanUnsignedManyNumbers/ours");

template <const std::string& numbersText> void fromCharsUnsigned(benchmark::State& state) {
    for (auto _ : state) {
        const char* p = numbersText.data();
        const char* end = p + numbersText.size();
        unsigned long long sum = 0;
        while (p < end) {
            uint32_t value = 0;
            // ptr is the first character behind the digits, the blank; one more is the start of
            // the next number, or end.
            p = std::from_chars(p, end, value).ptr + 1;
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * numbersText.size());
}
BENCHMARK(fromCharsUnsigned<unsignedText>)->Name("ScanUnsigned/std::from_chars");
BENCHMARK(fromCharsUnsigned<manyUnsignedText>)->Name("ScanUnsignedManyNumbers/std::from_chars");

void scanInt64(benchmark::State& state) {
    const StringDsc text(signedText.data(), static_cast<int>(signedText.size()));
    for (auto _ : state) {
        StringParser parser(text, 0);
        long long sum = 0;
        while (!parser.atEnd()) {
            sum += parser.scanInt64();
            parser.advance(1);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * signedText.size());
}
BENCHMARK(scanInt64)->Name("ScanInt64/ours");

void fromCharsInt64(benchmark::State& state) {
    for (auto _ : state) {
        const char* p = signedText.data();
        const char* end = p + signedText.size();
        long long sum = 0;
        while (p < end) {
            int64_t value = 0;
            // For a signed type std::from_chars takes a leading minus itself, so the sign needs no
            // step of its own.
            p = std::from_chars(p, end, value).ptr + 1;
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * signedText.size());
}
BENCHMARK(fromCharsInt64)->Name("ScanInt64/std::from_chars");

} // namespace
