/*
 * Checks the waits of CondVar together with the lock count of its Mutex. A wait needs the mutex
 * held exactly once, gives it up while the thread sleeps and holds it once again on return. The
 * threaded tests share plain bool flags that are read and written under the mutex, and each waiter
 * tests its flag in a loop around wait.
 */
#include "lang/CondVar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "TestThread.h"
#include "lang/Mutex.h"
#include "lang/String.h"
#include "util/WaitingTime.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(CondVarTest, DeadlinesEndTheWait) {
    struct {
        int msec;
        long atLeast;
    } rows[] = {{0, 0}, {1, 1}, {60, 60}};
    Mutex mutex;
    CondVar condition(mutex);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.msec);
        Mutex::Guard guard(mutex);
        // The clock is read before the deadline is set, so the measured time cannot come out
        // shorter than the wait.
        auto start = Clock::now();
        WaitingTime deadline(row.msec);
        // A wait may wake early (spuriously); it reports false only once the deadline has passed.
        while (condition.wait(deadline)) {
        }
        EXPECT_GE(millisecondsSince(start), row.atLeast);
        // The extra 2000 ms allow for a busy machine and still catch a wait that runs far past its
        // deadline.
        EXPECT_LT(millisecondsSince(start), row.atLeast + 2000);
        EXPECT_EQ(mutex.getLockCountL(), 1);
    }
}

TEST(CondVarTest, SignalWakesAnIndefiniteWaiter) {
    Mutex mutex;
    CondVar condition(mutex);
    bool ready = false;
    bool woke = false;
    std::thread waiter([&] {
        Mutex::Guard guard(mutex);
        // If the main thread signals before this thread gets the mutex, ready is already true and
        // no wait starts, so the signal cannot be missed. Without a deadline, wait has no reason
        // to report false.
        while (!ready)
            EXPECT_TRUE(condition.wait(WaitingTime()));
        woke = true;
    });
    {
        Mutex::Guard guard(mutex);
        ready = true;
        condition.signal();
    }
    waiter.join();
    // Read without the mutex, which is sound because join() orders it after the waiter's last
    // write.
    EXPECT_TRUE(woke);
}

TEST(CondVarTest, AnotherHolderSeesItsOwnDepthWhileAWaiterIsAway) {
    Mutex mutex;
    CondVar condition(mutex);
    bool waiting = false, done = false;
    std::thread waiter([&] {
        Mutex::Guard guard(mutex);
        waiting = true;
        // One condition serves both directions. With just two threads, a signal can wake no one
        // but the other side.
        condition.signal();
        while (!done)
            condition.wait(WaitingTime());
        EXPECT_EQ(mutex.getLockCountL(), 1);
    });
    {
        Mutex::Guard guard(mutex);
        // If the waiter ran first, waiting is already true and this loop is skipped.
        while (!waiting)
            condition.wait(WaitingTime(10000));
        // The waiter has given the mutex up inside its wait; this thread holds it once.
        EXPECT_EQ(mutex.getLockCountL(), 1);
        done = true;
        condition.signal();
    }
    waiter.join();
}

TEST(CondVarTest, WaitNeedsTheMutexHeldExactlyOnce) {
    Mutex mutex;
    CondVar condition(mutex);
    struct {
        // Depth 0 is a mutex not held. At depth 2 a single unlock would not free it for the thread
        // that is to signal.
        int depth;
        const char* condition;
    } rows[] = {{0, "`_mutex->_lockCount == 1' false; _lockCount=0"},
                {2, "`_mutex->_lockCount == 1' false; _lockCount=2"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.depth);
        for (int i = 0; i < row.depth; i++)
            mutex.lock();
        try {
            // The zero deadline lets the call return at once if the check does not fire, so the
            // test fails instead of hanging.
            condition.wait(WaitingTime(0));
            ADD_FAILURE() << "the wait went ahead";
        } catch (const AssertionError& e) {
            EXPECT_EQ(std::string(e.getCondition().pointer, e.getCondition().length), row.condition);
            EXPECT_STREQ(e.getFile(), "src/lang/CondVar");
        }
        // The refused wait leaves the lock count as it was, so the unlocks match the locks of this
        // row.
        for (int i = 0; i < row.depth; i++)
            mutex.unlock();
    }
}

} // namespace
