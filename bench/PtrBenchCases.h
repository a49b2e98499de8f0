// The loops of the Ptr and std::shared_ptr benchmarks, shared by the single-threaded process
// (ObjectBench) and the one with other threads running (ObjectThreadsBench).
#pragma once

#include <benchmark/benchmark.h>

#include <memory>

#include "lang/Object.h"

namespace PtrBenchCases {

class Payload : public Object {
public:
    int value = 0;
};

struct PlainPayload {
    int value = 0;
};

inline void ptrCopyRelease(benchmark::State& state) {
    Ptr<Payload> original(new Payload());
    for (auto _ : state) {
        Ptr<Payload> copy = original;
        benchmark::DoNotOptimize(copy.get());
    }
}

inline void sharedPtrCopyRelease(benchmark::State& state) {
    auto original = std::make_shared<PlainPayload>();
    for (auto _ : state) {
        std::shared_ptr<PlainPayload> copy = original;
        benchmark::DoNotOptimize(copy.get());
    }
}

inline void ptrCreateRelease(benchmark::State& state) {
    for (auto _ : state) {
        Ptr<Payload> fresh(new Payload());
        benchmark::DoNotOptimize(fresh.get());
    }
}

inline void sharedPtrMakeSharedRelease(benchmark::State& state) {
    for (auto _ : state) {
        auto fresh = std::make_shared<PlainPayload>();
        benchmark::DoNotOptimize(fresh.get());
    }
}

} // namespace PtrBenchCases
