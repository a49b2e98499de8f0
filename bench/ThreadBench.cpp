// Thread beside std::thread: creating a thread that does nothing and joining it.
#include "lang/Thread.h"

#include <benchmark/benchmark.h>

#include <thread>

#include "lang/String.h"

namespace {

void threadStartJoin(benchmark::State& state) {
    Thread::ensureReadyForMultipleThreads();
    for (auto _ : state) {
        Ptr<Thread> thread(new Thread(CString("bench")));
        thread->start();
        thread->join();
    }
}
BENCHMARK(threadStartJoin)->UseRealTime();

void stdThreadStartJoin(benchmark::State& state) {
    for (auto _ : state) {
        std::thread thread([] {});
        thread.join();
    }
}
BENCHMARK(stdThreadStartJoin)->UseRealTime();

} // namespace
