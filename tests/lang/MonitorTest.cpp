/*
 * Checks that an Object serves as a reentrant monitor: a Synchronizer holds it for a scope, wait
 * gives up the whole hold and takes it back before returning or throwing, and notify wakes the
 * waiter that came first. The fixture supplies a new object for each test. Waiters are parked one
 * by one with waitForSuspend before the test notifies or interrupts them, which fixes their order
 * in the waiting list. Data shared with them is guarded by the monitor or atomic, or is read after
 * a join.
 */
#include "lang/Monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "TestThread.h"
#include "lang/Object.h"
#include "lang/String.h"
#include "lang/Thread.h"
#include "util/WaitingTime.h"

namespace {

using Clock = std::chrono::steady_clock;

// Copies by length, so the text need not end in a zero.
std::string text(const String& s) {
    return std::string(s.pointer, s.length);
}

class MonitorTest : public testing::Test {
protected:
    // Runs before each test body, and so before a test starts its threads or takes the monitor.
    void SetUp() override { Thread::ensureReadyForMultipleThreads(); }
    Ptr<Object> object{new Object()};
};

TEST_F(MonitorTest, OperationsWithoutTheMonitorAreRefused) {
    // The operation must throw this exception with this text. Returning normally is recorded as a
    // failure but does not stop the remaining checks.
    auto expectRefused = [](const char* what, auto operation) {
        SCOPED_TRACE(what);
        try {
            operation();
            ADD_FAILURE() << "went ahead without the monitor";
        } catch (const IllegalMonitorStateException& e) {
            EXPECT_STREQ(e.what(), "Monitor not owned by this thread");
        }
    };
    expectRefused("notify", [&] { object->notify(); });
    expectRefused("notifyAll", [&] { object->notifyAll(); });
    expectRefused("wait", [&] { object->wait(); });
    expectRefused("wait(10)", [&] { object->wait(10L); });
    expectRefused("wait(WaitingTime)", [&] { object->wait(WaitingTime(10)); });
    // The refusals left the mutex free.
    EXPECT_FALSE(object->owned());
}

TEST_F(MonitorTest, OwnershipAsSeenByTheHolderAndByOthers) {
    EXPECT_FALSE(object->ownedByCurrentThread());
    EXPECT_FALSE(object->owned());

    // The first promise tells the test that the holder has the monitor, the second keeps it there
    // while the test looks from outside. Without them the checks would race with the thread.
    std::promise<void> locked, release;
    std::thread holder([&] {
        Monitor::Synchronizer hold(*object);
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    EXPECT_FALSE(object->ownedByCurrentThread());
    EXPECT_TRUE(object->owned());
    release.set_value();
    holder.join();

    Monitor::Synchronizer hold(*object);
    EXPECT_TRUE(object->ownedByCurrentThread());
    EXPECT_TRUE(object->owned());
    EXPECT_EQ(object->getMutex()->getLockCountL(), 1);
}

TEST_F(MonitorTest, TimedWaitsAndBadTimeouts) {
    Monitor::Synchronizer hold(*object);
    try {
        // The monitor is held here, so it is the argument that gets refused and not the caller.
        object->wait(-1L);
        ADD_FAILURE() << "a negative time-out was taken";
    } catch (const IllegalArgumentException& e) {
        EXPECT_STREQ(e.what(), "Negative timeout specified");
    }
    auto start = Clock::now();
    // Nobody notifies, so only the time-out can end this wait. The upper bound is wide to tolerate
    // a busy machine.
    object->wait(50L);
    EXPECT_GE(millisecondsSince(start), 50);
    EXPECT_LT(millisecondsSince(start), 5000);
    EXPECT_EQ(object->getMutex()->getLockCountL(), 1);
}

TEST_F(MonitorTest, WaitReleasesANestedHoldCompletelyAndRestoresIt) {
    // A plain bool suffices, because both threads touch it only while holding the monitor.
    bool notified = false;
    Monitor::Synchronizer outer(*object);
    Monitor::Synchronizer inner(*object);
    Ptr<Thread> notifier = TestThread::start([&] {
        // Locking at all proves the waiter gave up both levels.
        Monitor::Synchronizer hold(*object);
        notified = true;
        object->notify();
    });
    // The notifier cannot lock before this wait begins, as both levels are held until then, so its
    // notification cannot come too early. The loop checks the flag again after each wake-up.
    while (!notified)
        object->wait(0L);
    EXPECT_EQ(object->getMutex()->getLockCountL(), 2);
    EXPECT_TRUE(object->ownedByCurrentThread());
    // This join cannot get stuck on the monitor still held here: the wait returned only after the
    // notifier had let go of it.
    notifier->join();
}

TEST_F(MonitorTest, WaitersWakeInArrivalOrder) {
    std::vector<int> order;
    std::atomic<int> woken{0};
    // Makes the body for one waiter. The number is captured by value because the parameter is gone
    // by the time the thread runs.
    auto waiter = [&](int number) {
        return [&, number] {
            Monitor::Synchronizer hold(*object);
            object->wait();
            order.push_back(number);
            woken++;
        };
    };
    Ptr<Thread> first = TestThread::start(waiter(1));
    // The first waiter must be in the list before the second starts, or the arrival order would be
    // left to the scheduler.
    first->waitForSuspend();
    Ptr<Thread> second = TestThread::start(waiter(2));
    second->waitForSuspend();
    // One notification per round, and the next only after the woken thread has recorded itself.
    // Two threads woken together could take the monitor in either order.
    for (int expected = 1; expected <= 2; expected++) {
        {
            Monitor::Synchronizer hold(*object);
            object->notify();
        }
        ASSERT_TRUE(eventually([&] { return woken.load() == expected; }));
    }
    first->join();
    second->join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(MonitorTest, NotifyAllWakesEveryWaiterAndANotificationWithoutWaitersIsLost) {
    {
        Monitor::Synchronizer hold(*object);
        object->notify();
        object->notifyAll();
    }
    std::atomic<int> woken{0};
    std::vector<Ptr<Thread>> waiters;
    for (int i = 0; i < 3; i++) {
        waiters.push_back(TestThread::start([&] {
            Monitor::Synchronizer hold(*object);
            object->wait(WaitingTime(20000));
            woken++;
        }));
        waiters.back()->waitForSuspend();
    }
    // All three are parked, so the two notifications sent before they came were not saved up for
    // them.
    EXPECT_EQ(woken.load(), 0);
    {
        Monitor::Synchronizer hold(*object);
        object->notifyAll();
    }
    for (auto& waiter : waiters)
        waiter->join();
    EXPECT_EQ(woken.load(), 3);
}

TEST_F(MonitorTest, InterruptedWaitThrowsWithTheMonitorHeldAgain) {
    std::atomic<bool> caught{false};
    Ptr<Thread> waiter = TestThread::start([&] {
        Monitor::Synchronizer outer(*object);
        Monitor::Synchronizer inner(*object);
        try {
            object->wait();
        } catch (const InterruptedException& e) {
            EXPECT_STREQ(e.what(), "InterruptedException");
            // The exception arrives with both levels restored, so the handler and the two
            // Synchronizers unwind as after a normal return.
            EXPECT_EQ(object->getMutex()->getLockCountL(), 2);
            caught = true;
        }
        // It left the waiting list: a notification now finds nobody.
        object->notify();
    });
    waiter->waitForSuspend();
    auto start = Clock::now();
    waiter->interrupt();
    waiter->join();
    EXPECT_TRUE(caught.load());
    EXPECT_LT(millisecondsSince(start), 5000);
}

// The first waiter is interrupted and then notified before it can run: it leaves by the
// exception, and the notification it was given goes on to the second waiter.
TEST_F(MonitorTest, ANotificationIsNotLostWithAnInterruptedWaiter) {
    std::atomic<bool> firstInterrupted{false};
    std::atomic<long> secondWaited{-1};
    Ptr<Thread> first = TestThread::start([&] {
        Monitor::Synchronizer hold(*object);
        try {
            object->wait();
        } catch (const InterruptedException&) {
            firstInterrupted = true;
        }
    });
    first->waitForSuspend();
    Ptr<Thread> second = TestThread::start([&] {
        Monitor::Synchronizer hold(*object);
        auto start = Clock::now();
        object->wait(8000L);
        secondWaited = millisecondsSince(start);
    });
    second->waitForSuspend();
    {
        // Interrupt and notify happen under one hold. The first waiter needs the monitor to leave
        // its wait, so it cannot get away between the two calls and is still first in the list
        // when notify picks.
        Monitor::Synchronizer hold(*object);
        first->interrupt();
        object->notify();
    }
    first->join();
    second->join();
    EXPECT_TRUE(firstInterrupted.load());
    // The second waiter's own time-out is 8000 ms, so a wait below 6000 ms was ended by the
    // notification passed on to it.
    EXPECT_LT(secondWaited.load(), 6000);
}

// The waiter times out while the notifier holds the monitor, and is notified before it has the
// monitor back: that notification is spent, and the waiter's next wait lasts its full time.
TEST_F(MonitorTest, ANotificationThatMeetsATimeOutDoesNotCutTheNextWaitShort) {
    std::atomic<long> secondWait{-1};
    Ptr<Thread> waiter = TestThread::start([&] {
        Monitor::Synchronizer hold(*object);
        object->wait(100L);
        // Taken once the first wait has the monitor back, so the 250 ms of the notifier's hold do
        // not count towards the second wait.
        auto start = Clock::now();
        object->wait(300L);
        secondWait = millisecondsSince(start);
    });
    waiter->waitForSuspend();
    {
        Monitor::Synchronizer hold(*object);
        // 250 ms outlasts the waiter's 100 ms, so its time-out passes while the monitor is
        // unavailable and the notify comes after it. A leftover wake-up would end the following
        // 300 ms wait early.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        object->notify();
    }
    waiter->join();
    EXPECT_GE(secondWait.load(), 300);
}

TEST_F(MonitorTest, WaitingNeedsAThreadObject) {
    // A thread the library did not start has no Thread object to be woken through.
    std::thread([&] {
        Monitor::Synchronizer hold(*object);
        try {
            object->wait(10L);
            ADD_FAILURE() << "waited without a Thread";
        } catch (const AssertionError& e) {
            EXPECT_EQ(text(e.getMessage()), "`t != 0' false at src/lang/Monitor:93");
        }
        // The assertion came with the hold intact, so the Synchronizer still has exactly one level
        // to release.
        EXPECT_EQ(object->getMutex()->getLockCountL(), 1);
    }).join();
}

TEST_F(MonitorTest, AThreadWaitsInOneListAtATime) {
    Ptr<Object> other(new Object());
    // These threads are not started; they serve only as entries for linkThread and unlinkThread,
    // which the test calls directly.
    Ptr<Thread> a(new Thread(CString("a"))), b(new Thread(CString("b")));
    Monitor::Synchronizer hold(*object);
    object->linkThread(a.get());
    object->linkThread(b.get());
    try {
        // Thread a is already in object's list. Its link field serves one list at a time, so
        // joining a second would break the first.
        other->linkThread(a.get());
        ADD_FAILURE() << "a waiting thread was linked again";
    } catch (const AssertionError& e) {
        EXPECT_EQ(text(e.getMessage()), "`t->_nextWaiting == 0' false at src/lang/Monitor:46");
    }
    other->unlinkThread(a.get()); // not in that list: nothing changes
    object->unlinkThread(a.get());
    object->unlinkThread(b.get());
    object->unlinkThread(b.get());
    object->notify(); // the list is empty again
}

} // namespace
