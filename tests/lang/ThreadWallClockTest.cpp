// Waits for a length of time, with threads running, while the wall clock is set back.
//
// This executable has its own gettimeofday and clock_gettime (preload/WallClockShim.h), which the
// library's calls reach before the system library's: while a WallClockAhead lives, the realtime clock of the
// process reads an hour ahead of the kernel's, so to the kernel any deadline fixed on it lies an hour later,
// as if the clock had been stepped back an hour the moment the deadline was made.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>

#include "TestThread.h"
#include "lang/Monitor.h"
#include "lang/Object.h"
#include "lang/Thread.h"
#include "lang/Throwable.h"
#include "preload/WallClockShim.h"

namespace {

std::atomic<long long> wallClockAheadSeconds{0};

class WallClockAhead {
public:
    WallClockAhead() { wallClockAheadSeconds = 3600; }
    ~WallClockAhead() { wallClockAheadSeconds = 0; }
    WallClockAhead(const WallClockAhead&) = delete;
    WallClockAhead& operator=(const WallClockAhead&) = delete;
};

} // namespace

long long wallClockOffsetSeconds(long long) {
    return wallClockAheadSeconds.load();
}

namespace {

using Clock = std::chrono::steady_clock;

TEST(ThreadWallClockTest, AWaitForALengthOfTimeLastsThatLongWhenTheWallClockIsSetBack) {
    Ptr<Object> object(new Object());
    struct {
        const char* name;
        std::function<void()> wait;
    } rows[] = {
        {"Thread::sleep", [] { Thread::sleep(500); }},
        {"Monitor::wait(msec)",
         [&] {
             Monitor::Synchronizer hold(*object);
             object->wait(500L);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<long> took{-1};
        Ptr<Thread> thread = TestThread::start([&] {
            WallClockAhead ahead;
            auto start = Clock::now();
            try {
                row.wait();
            } catch (const InterruptedException&) {
                // Ended by the test below when the wait followed the wall clock.
            }
            took = millisecondsSince(start);
        });
        bool ended = eventually([&] { return took.load() >= 0; }, std::chrono::seconds(5));
        if (!ended)
            thread->interrupt();
        thread->join();
        EXPECT_TRUE(ended);
        EXPECT_GE(took.load(), 500);
        EXPECT_LT(took.load(), 1500);
    }
}

} // namespace
