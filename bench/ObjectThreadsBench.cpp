// Ptr beside std::shared_ptr while another thread is running, so that both must use atomic
// instructions; and a monitor wait/notify ping-pong between two threads beside std::mutex with
// std::condition_variable.
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "PtrBenchCases.h"
#include "lang/String.h"
#include "lang/Thread.h"

namespace {

using namespace PtrBenchCases;

// A second thread that waits, without work, until the benchmark ends.
class ParkedThread {
public:
    // The future is taken from _release and moved into the thread's lambda, so _release must be
    // declared before _thread: members are initialised in that order.
    ParkedThread() : _thread([future = _release.get_future()] { future.wait(); }) {}
    ~ParkedThread() {
        // The value has to be set before the join, which would otherwise wait forever for a thread
        // that is still parked.
        _release.set_value();
        _thread.join();
    }

private:
    std::promise<void> _release;
    std::thread _thread;
};

// Wraps a single-threaded case without changing it: the parked thread exists before the loop
// starts and is joined only after it returns.
template <void (*loop)(benchmark::State&)> void withParkedThread(benchmark::State& state) {
    ParkedThread parked;
    loop(state);
}

BENCHMARK(withParkedThread<ptrCopyRelease>)->Name("PtrCopyReleaseThreaded/ours");
BENCHMARK(withParkedThread<sharedPtrCopyRelease>)->Name("PtrCopyReleaseThreaded/std::shared_ptr");
BENCHMARK(withParkedThread<ptrCreateRelease>)->Name("NewPtrReleaseThreaded/ours");
BENCHMARK(withParkedThread<sharedPtrMakeSharedRelease>)->Name("NewPtrReleaseThreaded/std::make_shared");

// One round trip: the benchmark thread hands the turn over and waits until it comes back.
class Partner : public Thread {
public:
    explicit Partner(Ptr<Payload> shared) : Thread(CString("partner")), _shared(shared) {}

    void run() override {
        Monitor::Synchronizer hold(*_shared);
        for (;;) {
            // The value says whose turn it is: 1 is the partner's, 0 the benchmark thread's, and a
            // negative one ends the run. Testing it before waiting covers a turn handed over
            // before this thread got here, and testing again afterwards covers a wake-up without a
            // change.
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
    // Called before the partner thread is started.
    Thread::ensureReadyForMultipleThreads();
    Ptr<Payload> shared(new Payload());
    Ptr<Thread> partner(new Partner(shared));
    partner->start();
    {
        // Held for the whole loop, so the partner can proceed only while this thread is inside
        // wait(). The scope must close before join(), because the partner needs the monitor to see
        // the -1 and return.
        Monitor::Synchronizer hold(*shared);
        for (auto _ : state) {
            // One pass: the value goes to 1, the partner wakes, sets it to 0 and notifies, and
            // this thread leaves its inner loop.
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
// Much of a round trip is spent blocked while the other thread runs, so wall-clock time is used;
// CPU time of this thread would leave that out.
BENCHMARK(monitorPingPong)->Name("MonitorPingPong/ours")->UseRealTime();

void stdConditionVariablePingPong(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable condition;
    int value = 0;
    std::thread partner([&] {
        std::unique_lock<std::mutex> hold(mutex);
        for (;;) {
            // The predicate form tests before waiting and after each wake-up, like the explicit
            // loops of the monitor case.
            condition.wait(hold, [&] { return value != 0; });
            if (value < 0)
                return;
            value = 0;
            condition.notify_one();
        }
    });
    {
        // As above, this scope ends before the join so that the partner can take the mutex and
        // finish.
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
BENCHMARK(stdConditionVariablePingPong)->Name("MonitorPingPong/std::condition_variable")->UseRealTime();

} // namespace
