// Threads: a new thread's state, start, run, join (also by several threads at once and by the
// thread itself), the end of run() by any exception, detaching and the end-of-thread hook.
#include "lang/Thread.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestThread.h"
#include "TimeTestSupport.h"
#include "lang/String.h"
#include "lang/TerminationHandler.h"
#include "lang/ThreadGroup.h"
#include "lang/Throwable.h"

namespace {

using Clock = std::chrono::steady_clock;

// Names that begin with a dot are skipped, which leaves out "." and "..". A directory that cannot
// be opened gives -1.
int countEntries(const char* directory) {
    DIR* dir = opendir(directory);
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            count++;
    closedir(dir);
    return count;
}

int threadCount() {
    return countEntries("/proc/self/task");
}

int descriptorCount() {
    return countEntries("/proc/self/fd") - 1; // less the directory stream's own descriptor
}

// Processor time used by all threads of the process so far.
double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST(ThreadTest, StateOfANewThread) {
    Ptr<Thread> thread(new Thread(CString("worker")));
    EXPECT_EQ(toStd(thread->getName()), "worker");
    struct {
        const char* operation;
        std::function<void()> call;
        const char* message;
    } rows[] = {
        {"getPid", [&] { thread->getPid(); }, "invalid pid"},
        {"getSelf", [&] { thread->getSelf(); }, "getSelf invoked on thread not started"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.operation);
        try {
            row.call();
            ADD_FAILURE() << "no exception";
        } catch (const IllegalStateException& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
    }
    thread->join(); // never started: returns at once
}

TEST(ThreadTest, AThreadCannotJoinItself) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer forgets a thread that tried to join itself";
#endif
    // Written by the thread and read after the outer join, which orders the two accesses.
    std::string message;
    Ptr<Thread> thread = TestThread::start(
        [&] {
            try {
                Thread::currentThread()->join();
            } catch (const RuntimeException& e) {
                message = e.what();
            }
        },
        "self-joiner");
    thread->join();
    EXPECT_EQ(message, "Unable to join thread \"self-joiner\", status = EDEADLK");
}

// The text of what join() threw, or "" when it returned.
std::string joinFailure(const Ptr<Thread>& thread) {
    try {
        thread->join();
        return "";
    } catch (const RuntimeException& e) {
        return e.what();
    }
}

// A joined thread's POSIX handle goes to the next thread the process makes, so a thread started
// after the join usually has it: its join of the old thread returns at once all the same.
TEST(ThreadTest, AThreadStartedAfterAJoinJoinsTheJoinedThreadAtOnce) {
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        Ptr<Thread> first = TestThread::start([] {}, "a");
        first->join();
        std::string failure = "not run";
        Ptr<Thread> second = TestThread::start([&] { failure = joinFailure(first); }, "b");
        second->join();
        EXPECT_EQ(failure, "");
    }
}

// Joiners started one after another while the target ends: a later one may be given the target's
// handle once an earlier one has joined it. Every one returns, and none fails.
TEST(ThreadTest, JoinersStartedWhileAJoinEndsAllReturn) {
    std::mutex mutex;
    std::vector<std::string> failures;
    for (int round = 0; round < 100; round++) {
        Ptr<Thread> target = TestThread::start([] {}, "target");
        std::vector<Ptr<Thread>> joiners;
        for (int i = 0; i < 4; ++i) {
            joiners.push_back(TestThread::start(
                [&] {
                    std::string failure = joinFailure(target);
                    std::lock_guard<std::mutex> lock(mutex);
                    if (!failure.empty())
                        failures.push_back(failure);
                },
                "joiner"));
        }
        for (Ptr<Thread>& joiner : joiners)
            joiner->join();
    }
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// Two threads join one thread at once: the first joins, the second waits until that is over, and
// both return. A wake-up meant for the joined thread while it runs (an interrupt) still reaches it.
TEST(ThreadTest, TwoJoinersAtOnceBothReturn) {
    struct {
        const char* name;
        unsigned int sleep;
        bool interrupt;
    } rows[] = {{"ends by itself", 300, false}, {"interrupted while they wait", 10000, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto start = Clock::now();
        Ptr<Thread> target = TestThread::start([&] { Thread::sleep(row.sleep); }, "target");
        std::atomic<int> started{0}, returned{0};
        auto joiner = [&] {
            started++;
            target->join();
            returned++;
        };
        Ptr<Thread> first = TestThread::start(joiner, "first");
        Ptr<Thread> second = TestThread::start(joiner, "second");
        ASSERT_TRUE(eventually([&] { return started.load() == 2; }));
        if (row.interrupt)
            target->interrupt();
        EXPECT_TRUE(eventually([&] { return returned.load() == 2; }));
        first->join();
        second->join();
        EXPECT_LT(millisecondsSince(start), 5000);
    }
}

// Four joiners wait while the target, not waiting on its condition, is resumed: the wake-up
// must not pass from joiner to joiner, burning processor time until the target ends.
TEST(ThreadTest, WaitingJoinersDoNotSpin) {
    Ptr<Thread> target =
        TestThread::start([] { std::this_thread::sleep_for(std::chrono::milliseconds(1000)); }, "target");
    std::atomic<int> started{0};
    std::vector<Ptr<Thread>> joiners;
    for (int i = 0; i < 4; ++i) {
        joiners.push_back(TestThread::start(
            [&] {
                started++;
                target->join();
            },
            "joiner"));
    }
    ASSERT_TRUE(eventually([&] { return started.load() == 4; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double before = processCpuSeconds();
    target->resume();
    target->interrupt();
    for (Ptr<Thread>& joiner : joiners)
        joiner->join();
    EXPECT_LT(processCpuSeconds() - before, 0.2);
}

TEST(ThreadTest, RunsJoinsAndKnowsItself) {
    Thread* seen = nullptr;
    int tid = 0;
    Ptr<Thread> thread = TestThread::start([&] {
        seen = Thread::getCurrentThread();
        tid = static_cast<int>(gettid());
        EXPECT_TRUE(Thread::currentThread() == seen);
    });
    thread->join();
    thread->join(); // a second join returns at once
    EXPECT_EQ(seen, thread.get());
    // getPid gives the kernel's thread id and still answers after the join. For the main thread
    // that id equals the process id, which is what the check further down compares.
    EXPECT_EQ(thread->getPid(), tid);
    EXPECT_NE(thread->getSelf(), pthread_t(0));
    ASSERT_NE(Thread::getCurrentThread(), nullptr);
    EXPECT_EQ(Thread::getCurrentThread()->getPid(), static_cast<int>(getpid()));
    try {
        thread->start();
        ADD_FAILURE() << "started twice";
    } catch (const IllegalStateException& e) {
        EXPECT_STREQ(e.what(), "Thread already started");
    }
}

class CountedThread : public Thread {
public:
    static std::atomic<int> alive;
    CountedThread() : Thread(CString("counted")) { alive++; }
    ~CountedThread() override { alive--; }
    // The 20 ms lie below the test's pause of 30 ms. With an even i the run has normally ended
    // when the Ptr is dropped, with an odd one it is normally still going on, so both orders of
    // letting go occur.
    void run() override { Thread::sleep(20); }
};
std::atomic<int> CountedThread::alive{0};

TEST(ThreadTest, AnUnjoinedThreadIsDetachedAndLeavesNothingBehind) {
    // Called before the counts are taken, so that what it sets up does not count as left behind.
    Thread::ensureReadyForMultipleThreads();
    int threadsBefore = threadCount();
    int descriptorsBefore = descriptorCount();
    for (int i = 0; i < 20; i++) {
        Ptr<Thread> thread(new CountedThread());
        thread->start();
        // Dropped unjoined: either the thread or this Ptr lets go last, and detaches it.
        if (i % 2 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_TRUE(eventually([&] { return CountedThread::alive.load() == 0; }));
    // At most as many as before: a thread an earlier test let go may end meanwhile.
    EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore; }))
        << threadCount() << " threads, " << threadsBefore << " before";
    EXPECT_LE(descriptorCount(), descriptorsBefore);
}

void startThreadThatThrows() {
    // Installed in the child, so that the exception leaving run() is reported in the handler's
    // format. The join would return only if the process survived, and then the death test fails.
    TerminationHandler::initialize(new TerminationHandler());
    Ptr<Thread> thread = TestThread::start([] { throw IllegalStateException(CString("broken run")); });
    thread->join();
}

TEST(ThreadDeathTest, AnyOtherExceptionFromRunEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(startThreadThatThrows(),
                 "\\*\\*\\* Fatal exception \\(IllegalStateException\\):\n\\*\\*\\* broken run\n");
}

// The hook is a plain function without captures, so it reports through these globals. They are
// atomic because the ending thread writes them.
std::atomic<int> hookCalls{0};
// Starts true, so that only a hook that really ran on a thread without a group can make the test
// pass.
std::atomic<bool> hookSawGroup{true};
std::atomic<Thread*> hookSawThread{nullptr};

void recordEndOfThread() {
    Thread* thread = Thread::getCurrentThread();
    hookSawThread = thread;
    hookSawGroup = thread->getGroup() != nullptr;
    hookCalls++;
}

TEST(ThreadTest, EveryThreadCallsTheEndHookAfterLeavingItsGroup) {
    hookCalls = 0;
    Ptr<ThreadGroup> group(new ThreadGroup());
    bool ran = false;
    // ran becomes true only if the hook has not been called before the body runs.
    Ptr<Thread> thread(new TestThread([&] { ran = hookCalls.load() == 0; }));
    thread->joinGroup(group);
    Thread::setEndOfThreadHook(recordEndOfThread);
    thread->start();
    thread->join();
    // Cleared after the join, so the hook has seen this thread and is not called for the threads
    // of later tests.
    Thread::setEndOfThreadHook(nullptr);
    EXPECT_TRUE(ran);
    EXPECT_EQ(hookCalls.load(), 1);
    EXPECT_EQ(hookSawThread.load(), thread.get());
    EXPECT_FALSE(hookSawGroup.load());
}

} // namespace
