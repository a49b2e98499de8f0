// String against std::string: appending small pieces, appending a larger
// text, assigning, and appending numbers. Each pair runs on the same input.
#include <benchmark/benchmark.h>

#include <string>

#include "lang/String.h"

namespace {

// Each function times one operation on String or on std::string, and DoNotOptimize on the buffer
// pointer keeps the compiler from dropping the work. Most loops build the string inside the
// iteration, so growth from empty and destruction are part of the result; the StringAssign pair
// keeps its string outside. The registrations at the end pair the functions by name and supply the
// counts read through state.range(0).
const char piece[] = "word ";
const std::string largerText(1000, 'x');
const std::string mediumText(100, 'y');

void StringAppendSmallPieces(benchmark::State& state) {
    for (auto _ : state) {
        String s;
        for (int i = 0; i < state.range(0); i++)
            s.append(piece);
        benchmark::DoNotOptimize(s.pointer);
    }
    // Items are single appends: with an argument of 16, 1000 iterations count as 16000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StdStringAppendSmallPieces(benchmark::State& state) {
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < state.range(0); i++)
            s.append(piece);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StringAppendLargerText(benchmark::State& state) {
    // The descriptor takes its length as an int and is built once, so only the appends are timed.
    const StringDsc text(largerText.data(), static_cast<int>(largerText.size()));
    for (auto _ : state) {
        String s;
        for (int i = 0; i < state.range(0); i++)
            s.append(text);
        benchmark::DoNotOptimize(s.pointer);
    }
    // With an argument of 8, one iteration appends 8 * 1000 = 8000 bytes.
    state.SetBytesProcessed(state.iterations() * state.range(0) * largerText.size());
}

void StdStringAppendLargerText(benchmark::State& state) {
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < state.range(0); i++)
            s.append(largerText);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * largerText.size());
}

// Assigning into a string that already has room: the block is reused.
void StringAssign(benchmark::State& state) {
    const StringDsc shorter(mediumText.data(), 60);
    const StringDsc longer(mediumText.data(), 100);
    String s;
    for (auto _ : state) {
        // The longer text goes first, so the first pass makes room for 100 bytes and the 60 that
        // follow fit in it.
        s = longer;
        benchmark::DoNotOptimize(s.pointer);
        s = shorter;
        benchmark::DoNotOptimize(s.pointer);
    }
}

void StdStringAssign(benchmark::State& state) {
    std::string s;
    for (auto _ : state) {
        s.assign(mediumText.data(), 100);
        benchmark::DoNotOptimize(s.data());
        s.assign(mediumText.data(), 60);
        benchmark::DoNotOptimize(s.data());
    }
}

// Copying into a fresh string: one allocation each.
// Both sides are given the pointer and the length in the same form, inside the loop.
void StringAssignFresh(benchmark::State& state) {
    for (auto _ : state) {
        String s(StringDsc(mediumText.data(), 100));
        benchmark::DoNotOptimize(s.pointer);
    }
}

void StdStringAssignFresh(benchmark::State& state) {
    for (auto _ : state) {
        // 100 characters are too many for the small buffer inside a std::string, so this side
        // allocates as well.
        std::string s(mediumText.data(), 100);
        benchmark::DoNotOptimize(s.data());
    }
}

void StringAppendNumbers(benchmark::State& state) {
    for (auto _ : state) {
        String s;
        // The products run from 0 to 99 * 7919 = 783981, so the numbers have one to six digits and
        // stay well within an int.
        for (int i = 0; i < 100; i++)
            s.append(i * 7919).append(' ');
        benchmark::DoNotOptimize(s.pointer);
    }
}

void StdStringAppendNumbers(benchmark::State& state) {
    for (auto _ : state) {
        std::string s;
        // std::to_string returns a temporary string that is then copied; the String side hands the
        // number to append directly.
        for (int i = 0; i < 100; i++)
            s.append(std::to_string(i * 7919)).push_back(' ');
        benchmark::DoNotOptimize(s.data());
    }
}

} // namespace

// A piece is five characters, so the arguments give final texts of 80 and 5000 bytes. Both sides
// of a pair need the same arguments, or their rows cannot be compared.
BENCHMARK(StringAppendSmallPieces)->Name("StringAppendSmallPieces/ours")->Arg(16)->Arg(1000);
BENCHMARK(StdStringAppendSmallPieces)->Name("StringAppendSmallPieces/std::string")->Arg(16)->Arg(1000);
// 8 and 256 appends of 1000 bytes build texts of 8000 and 256000 bytes.
BENCHMARK(StringAppendLargerText)->Name("StringAppendLargerText/ours")->Arg(8)->Arg(256);
BENCHMARK(StdStringAppendLargerText)->Name("StringAppendLargerText/std::string")->Arg(8)->Arg(256);
BENCHMARK(StringAssign)->Name("StringAssign/ours");
BENCHMARK(StdStringAssign)->Name("StringAssign/std::string");
BENCHMARK(StringAssignFresh)->Name("StringAssignFresh/ours");
BENCHMARK(StdStringAssignFresh)->Name("StringAssignFresh/std::string");
BENCHMARK(StringAppendNumbers)->Name("StringAppendNumbers/ours");
BENCHMARK(StdStringAppendNumbers)->Name("StringAppendNumbers/std::to_string");
