// Mutex beside std::recursive_mutex: an uncontended lock and unlock, flat and nested two deep.
#include "lang/Mutex.h"

#include <benchmark/benchmark.h>

#include <mutex>

namespace {

// Measures locking when no other thread competes, first one lock and unlock per pass, then two
// guards nested on the same mutex. Each case creates its mutex outside the timed loop.
// ClobberMemory inside the locked region makes the compiler treat memory as changed there, so the
// region isn't empty to it.
void mutexLockUnlock(benchmark::State& state) {
    Mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        benchmark::ClobberMemory();
        mutex.unlock();
    }
}
BENCHMARK(mutexLockUnlock)->Name("MutexLockUnlock/ours");

void stdRecursiveMutexLockUnlock(benchmark::State& state) {
    std::recursive_mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        benchmark::ClobberMemory();
        mutex.unlock();
    }
}
BENCHMARK(stdRecursiveMutexLockUnlock)->Name("MutexLockUnlock/std::recursive_mutex");

// The second guard locks a mutex that this thread already holds, so it relies on Mutex being
// recursive. The guards unlock in reverse order at the end of each pass, taking the depth from 2
// back to 0.
void mutexGuardNested(benchmark::State& state) {
    Mutex mutex;
    for (auto _ : state) {
        Mutex::Guard outer(mutex);
        Mutex::Guard inner(mutex);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(mutexGuardNested)->Name("MutexGuardNested/ours");

void stdRecursiveMutexLockGuardNested(benchmark::State& state) {
    std::recursive_mutex mutex;
    for (auto _ : state) {
        std::lock_guard<std::recursive_mutex> outer(mutex);
        std::lock_guard<std::recursive_mutex> inner(mutex);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(stdRecursiveMutexLockGuardNested)->Name("MutexGuardNested/std::lock_guard");

} // namespace
