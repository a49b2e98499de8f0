// Ptr beside std::shared_ptr (copy and release, creation), and a monitor wait/notify ping-pong
// between two threads beside std::mutex with std::condition_variable.
#include "lang/Object.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "lang/String.h"
#include "lang/Thread.h"

namespace {

class Payload : public Object {
public:
    int value = 0;
};

struct PlainPayload {
    int value = 0;
};

void ptrCopyRelease(benchmark::State& state) {
    Ptr<Payload> original(new Payload());
    for (auto _ : state) {
        Ptr<Payload> copy = original;
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(ptrCopyRelease);

void sharedPtrCopyRelease(benchmark::State& state) {
    auto original = std::make_shared<PlainPayload>();
    for (auto _ : state) {
        std::shared_ptr<PlainPayload> copy = original;
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(sharedPtrCopyRelease);

void ptrCreateRelease(benchmark::State& state) {
    for (auto _ : state) {
        Ptr<Payload> fresh(new Payload());
        benchmark::DoNotOptimize(fresh.get());
    }
}
BENCHMARK(ptrCreateRelease);

void sharedPtrMakeSharedRelease(benchmark::State& state) {
    for (auto _ : state) {
        auto fresh = std::make_shared<PlainPayload>();
        benchmark::DoNotOptimize(fresh.get());
    }
}
BENCHMARK(sharedPtrMakeSharedRelease);

// One round trip: the benchmark thread hands the turn over and waits until it comes back.
class Partner : public Thread {
public:
    explicit Partner(Ptr<Payload> shared) : Thread(CString("partner")), _shared(shared) {}

    void run() override {
        Monitor::Synchronizer hold(*_shared);
        for (;;) {
            while (_shared->value == 0)
                _shared->wait();
            if (_shared->value < 0)
                return;
            _shared->value = 0;
            _shared->notify();
        }
    }

private:
    Ptr<Payload> _shared;
};

void monitorPingPong(benchmark::State& state) {
    Thread::ensureReadyForMultipleThreads();
    Ptr<Payload> shared(new Payload());
    Ptr<Thread> partner(new Partner(shared));
    partner->start();
    {
        Monitor::Synchronizer hold(*shared);
        for (auto _ : state) {
            shared->value = 1;
            shared->notify();
            while (shared->value != 0)
                shared->wait();
        }
        shared->value = -1;
        shared->notify();
    }
    partner->join();
}
BENCHMARK(monitorPingPong)->UseRealTime();

void stdConditionVariablePingPong(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable condition;
    int value = 0;
    std::thread partner([&] {
        std::unique_lock<std::mutex> hold(mutex);
        for (;;) {
            condition.wait(hold, [&] { return value != 0; });
            if (value < 0)
                return;
            value = 0;
            condition.notify_one();
        }
    });
    {
        std::unique_lock<std::mutex> hold(mutex);
        for (auto _ : state) {
            value = 1;
            condition.notify_one();
            condition.wait(hold, [&] { return value == 0; });
        }
        value = -1;
        condition.notify_one();
    }
    partner.join();
}
BENCHMARK(stdConditionVariablePingPong)->UseRealTime();

} // namespace
