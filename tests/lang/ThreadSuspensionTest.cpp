// Threads: suspend and resume, a resume that comes first or with an interruption, and sleeps that
// a resume does not shorten.
#include "lang/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "TestThread.h"
#include "TimeTestSupport.h"
#include "lang/Assert.h"
#include "lang/Throwable.h"
#include "util/WaitingTime.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(ThreadTest, SuspendAndResume) {
    Thread::ensureReadyForMultipleThreads();
    Thread* self = Thread::getCurrentThread();

    // A resume() that comes first makes the next suspend() return at once, and only that one.
    self->resume();
    auto start = Clock::now();
    // The permit left by the resume() above is used up here; a suspend() that missed it would last
    // about 10000 ms, far over the 5000 ms bound.
    self->suspend(WaitingTime(10000));
    EXPECT_LT(millisecondsSince(start), 5000);
    start = Clock::now();
    // Nothing is pending any more, so this call has to run its full 40 ms.
    self->suspend(WaitingTime(40));
    EXPECT_GE(millisecondsSince(start), 40);

    std::atomic<bool> resumed{false};
    Ptr<Thread> sleeper = TestThread::start([&] {
        Thread::getCurrentThread()->suspend(WaitingTime());
        resumed = true;
    });
    // Without this wait the check below could pass merely because the sleeper had not reached
    // suspend() yet.
    sleeper->waitForSuspend();
    EXPECT_FALSE(resumed.load());
    sleeper->resume();
    sleeper->join();
    EXPECT_TRUE(resumed.load());
}

TEST(ThreadTest, SuspendIsForTheThreadItself) {
    Ptr<Thread> other(new Thread(CString("other")));
    Thread::ensureReadyForMultipleThreads();
    try {
        other->suspend(WaitingTime(0));
        FAIL() << "suspended another thread";
    } catch (const AssertionError& e) {
        // The address after 0x differs from run to run, so just the text before it is compared.
        const std::string start = "`this == getCurrentThread()' false; this=0x";
        EXPECT_EQ(toStd(e.getCondition()).substr(0, start.size()), start);
    }
}

TEST(ThreadTest, ResumeDuringSleepDoesNotShortenIt) {
    Thread::ensureReadyForMultipleThreads();
    // A plain long is enough: the sleeper writes it and this thread reads it after join().
    long slept = 0;
    Ptr<Thread> sleeper = TestThread::start([&] {
        auto start = Clock::now();
        Thread::sleep(150);
        slept = millisecondsSince(start);
    });
    // Five resumes 10 ms apart fall within roughly the first 50 ms of the 150 ms sleep; the first
    // may even precede it.
    for (int i = 0; i < 5; i++) {
        sleeper->resume();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sleeper->join();
    EXPECT_GE(slept, 150);
}

TEST(ThreadTest, AResumeThatCameWithTheInterruptionEndsTheNextSuspension) {
    Thread::ensureReadyForMultipleThreads();
    Thread* self = Thread::getCurrentThread();
    self->resume();
    self->interrupt();
    // The interruption wins over the pending resume but does not use it up, so the suspend() after
    // this one returns early.
    EXPECT_THROW(self->suspend(WaitingTime(10000)), InterruptedException);
    auto start = Clock::now();
    self->suspend(WaitingTime(10000));
    EXPECT_LT(millisecondsSince(start), 5000);
}

} // namespace
