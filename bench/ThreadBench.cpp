// Thread beside std::thread: creating a thread that does nothing and joining it, on the system
// library's stacks and on the library's own; reading a thread's CPU times beside the clock of
// the calling thread's CPU time.
#include "lang/Thread.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <thread>

#include "lang/String.h"
#include "util/DeltaTime.h"

namespace {

void startAndJoin(benchmark::State& state, bool ownStacks) {
    Thread::ensureReadyForMultipleThreads();
    Thread::setUserStackAllocation(ownStacks);
    for (auto _ : state) {
        Ptr<Thread> thread(new Thread(CString("bench")));
        thread->start();
        thread->join();
    }
    Thread::setUserStackAllocation(false);
}

void threadStartJoin(benchmark::State& state) {
    startAndJoin(state, false);
}
BENCHMARK(threadStartJoin)->Name("ThreadStartJoin/ours")->UseRealTime();

void threadStartJoinOwnStack(benchmark::State& state) {
    startAndJoin(state, true);
}
BENCHMARK(threadStartJoinOwnStack)->UseRealTime();

void stdThreadStartJoin(benchmark::State& state) {
    for (auto _ : state) {
        std::thread thread([] {});
        thread.join();
    }
}
BENCHMARK(stdThreadStartJoin)->Name("ThreadStartJoin/std::thread")->UseRealTime();

void threadGetCpuTimes(benchmark::State& state) {
    Thread::ensureReadyForMultipleThreads();
    Thread* self = Thread::getCurrentThread();
    DeltaTime system, user;
    for (auto _ : state)
        benchmark::DoNotOptimize(self->getCpuTimes(system, user));
}
BENCHMARK(threadGetCpuTimes);

void clockGettimeThreadCpu(benchmark::State& state) {
    struct timespec now;
    for (auto _ : state)
        benchmark::DoNotOptimize(clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now));
}
BENCHMARK(clockGettimeThreadCpu);

} // namespace
