/*
 * Checks a reentrant mutex by its hold depth, by what a second thread can do with it and by the
 * errors for wrong unlocks. The owner's own tryLock succeeds at any depth, so whether the mutex is
 * free is tested from another thread, and HolderThread plays the foreign owner. The depth is read
 * only by a thread that holds the mutex at that moment. The exception tests turn on the heap's
 * usage accounting to show that error texts need no memory from it.
 */
#include "lang/Mutex.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <string>
#include <thread>

#include "lang/MemoryHeap.h"
#include "lang/String.h"

namespace {

std::string text(const String& s) {
    return std::string(s.pointer, s.length);
}

TEST(MutexTest, CountsNestedHoldsAndRefusesAnUnlockTooMany) {
    Mutex mutex;
    for (int depth = 1; depth <= 3; depth++) {
        mutex.lock();
        EXPECT_EQ(mutex.getLockCountL(), depth);
    }
    for (int depth = 2; depth >= 0; depth--) {
        mutex.unlock();
        // After the last unlock the mutex is no longer held, so the depth is not read then.
        if (depth > 0) {
            EXPECT_EQ(mutex.getLockCountL(), depth);
        }
    }
    try {
        mutex.unlock();
        FAIL() << "a fourth unlock passed";
    } catch (const AssertionError& e) {
        // The text includes the count as it was at the check, 0, showing that the refused unlock
        // had not lowered it first.
        EXPECT_EQ(text(e.getCondition()), "`_lockCount > 0' false; _lockCount=0");
        EXPECT_STREQ(e.getFile(), "src/lang/Mutex");
        EXPECT_EQ(e.getLine(), 270);
    }
    // The refused unlock left the mutex usable and free.
    EXPECT_TRUE(mutex.tryLock());
    EXPECT_EQ(mutex.getLockCountL(), 1);
    mutex.unlock();
}

// Holds a mutex on a thread of its own from construction until release(), which also reports
// the depth that thread saw just before it let go.
class HolderThread {
public:
    // Returns only once the new thread owns the mutex, so a test can rely on the foreign hold
    // right away.
    explicit HolderThread(Mutex& mutex)
        : _thread([this, &mutex] {
              mutex.lock();
              _locked.set_value();
              _release.get_future().wait();
              _depthAtRelease = mutex.getLockCountL();
              mutex.unlock();
          }) {
        _locked.get_future().wait();
    }

    // To be called exactly once: the promise can be set and the thread joined a single time, and
    // destroying a thread that is still joinable ends the process. The depth is read after the
    // join, so the two threads do not race for it.
    int release() {
        _release.set_value();
        _thread.join();
        return _depthAtRelease;
    }

private:
    std::promise<void> _locked, _release;
    int _depthAtRelease = 0;
    // Declared last because members are initialised in order and the thread starts at once. The
    // promises and the depth must exist before its function uses them.
    std::thread _thread;
};

TEST(MutexTest, TryLockFailsOnlyAgainstAnotherHolder) {
    Mutex mutex;
    HolderThread holder(mutex);
    // Fails at once instead of blocking; the holder lets go only in the next line.
    EXPECT_FALSE(mutex.tryLock());
    EXPECT_EQ(holder.release(), 1);

    ASSERT_TRUE(mutex.tryLock());
    ASSERT_TRUE(mutex.tryLock());
    EXPECT_EQ(mutex.getLockCountL(), 2);
    mutex.unlock();
    mutex.unlock();
}

TEST(MutexTest, UnlockByAThreadThatDoesNotHoldItFailsAndChangesNothing) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer stops at the very misuse this test makes";
#endif
    Mutex mutex;
    HolderThread holder(mutex);
    // The depth is 1 here, so this is not the assertion for an unlock too many. The error comes
    // from the mutex call itself, with status 1 and errno set to EPERM, and the holder still sees
    // depth 1 afterwards.
    try {
        mutex.unlock();
        ADD_FAILURE() << "a foreign unlock passed";
    } catch (const Mutex::MutexRuntimeException& e) {
        EXPECT_STREQ(e.what(), "Mutex error: mutex unlock failure, status = 1");
        EXPECT_EQ(errno, EPERM);
    }
    EXPECT_EQ(holder.release(), 1);
}

TEST(MutexTest, ExceptionTextIsBuiltInPlace) {
    const std::string longOperation(300, 'x');
    // The smallest int is written as a subtraction because 2147483648 does not fit an int. In the
    // long row the prefix takes 13 characters, so 242 of the 300 x's remain and the status is cut
    // off entirely.
    struct {
        const char* operation;
        int status;
        std::string expected;
    } rows[] = {
        {"mutex lock failure", 22, "Mutex error: mutex lock failure, status = 22"},
        {"mutex destroy failure", 16, "Mutex error: mutex destroy failure, status = 16"},
        {"mutex tryLock failure", 0, "Mutex error: mutex tryLock failure, status = 0"},
        {"odd", -2147483647 - 1, "Mutex error: odd, status = -2147483648"},
        {"", 1234567, "Mutex error: , status = 1234567"},
        // The text is cut to the 255 characters that fit before the terminating zero.
        {longOperation.c_str(), 5, ("Mutex error: " + longOperation).substr(0, 255)},
    };
    // While accounting is off the usage reads 0, and the comparison below would prove nothing.
    MemoryHeap::enableUsageAccounting();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.operation);
        // Read after SCOPED_TRACE, which may allocate, and compared before the std::string copies
        // below are made.
        size_t usageBefore = MemoryHeap::getMemoryUsage();
        Mutex::MutexRuntimeException e(row.operation, row.status);
        const char* what = e.what();
        // Neither making the exception nor asking for its text took memory from the heap.
        EXPECT_EQ(MemoryHeap::getMemoryUsage(), usageBefore);
        EXPECT_EQ(std::string(what), row.expected);
        EXPECT_EQ(text(e.getMessage()), row.expected);
        EXPECT_EQ(text(e.toString()), row.expected);
        // A copy thrown and caught as a RuntimeException keeps its own text.
        try {
            throw e;
        } catch (const RuntimeException& caught) {
            EXPECT_EQ(std::string(caught.what()), row.expected);
        }
    }
}

TEST(MutexTest, GuardHoldsForItsScopeAndMayLetGoEarly) {
    Mutex mutex;
    {
        Mutex::Guard guard(mutex);
        EXPECT_EQ(mutex.getLockCountL(), 1);
        guard.unlock();
        guard.unlock(); // a second early unlock does nothing
        // Asked from another thread, because a tryLock here would succeed even if the guard still
        // held the mutex.
        std::thread([&] {
            EXPECT_TRUE(mutex.tryLock());
            mutex.unlock();
        }).join();
        guard.lock();
        guard.lock(); // a second lock does not go deeper
        EXPECT_EQ(mutex.getLockCountL(), 1);
    }
    // One release at the end of the scope was enough, so the repeated lock calls had added no
    // hidden level.
    std::thread([&] {
        EXPECT_TRUE(mutex.tryLock());
        mutex.unlock();
    }).join();
}

TEST(MutexTest, ExcludesConcurrentHolders) {
    Mutex mutex;
    // Deliberately not atomic: only the mutex keeps increments from being lost. Three threads with
    // 20000 rounds each must give 60000, and the inner guard must not open the mutex to others
    // when it ends first.
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; i++) {
            Mutex::Guard outer(mutex);
            Mutex::Guard inner(mutex);
            counter++;
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(counter, 60000);
}

} // namespace
