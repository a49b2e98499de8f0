#include "lang/Thread.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "TestThread.h"
#include "lang/Object.h"
#include "lang/String.h"
#include "lang/TerminationHandler.h"
#include "lang/ThreadGroup.h"
#include "lib/IOException.h"
#include "util/DeltaTime.h"
#include "util/WaitingTime.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string text(const String& s) {
    return std::string(s.pointer, s.length);
}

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

// A connected pair of unix-domain stream sockets, closed at the end of the scope.
struct SocketPair {
    int ends[2];
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
    ~SocketPair() {
        close(ends[0]);
        close(ends[1]);
    }
};

// Polls the socket for input with a short time-out: 0 says the calling thread has no byte
// waiting in its interruption pipe.
int pollBriefly(const SocketPair& sockets) {
    pollfd fd = {sockets.ends[0], POLLIN, 0};
    return Thread::poll(&fd, 30);
}

volatile sig_atomic_t signalsCaught = 0;

// Sleeps through a stream of signals, polls, and reports on stderr; never returns.
[[noreturn]] void sleepAndPollWithoutThreads() {
    struct sigaction action = {};
    action.sa_handler = [](int) { signalsCaught = signalsCaught + 1; };
    sigaction(SIGALRM, &action, nullptr);
    struct itimerval every = {{0, 40000}, {0, 40000}};
    setitimer(ITIMER_REAL, &every, nullptr);
    auto start = Clock::now();
    Thread::sleep(500);
    long slept = millisecondsSince(start);
    struct itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);

    SocketPair sockets;
    pollfd fd = {sockets.ends[0], POLLIN, 0};
    struct itimerval fifty = {{0, 50000}, {0, 50000}};
    setitimer(ITIMER_REAL, &fifty, nullptr);
    start = Clock::now();
    int idle = Thread::poll(&fd, 3000);
    int error = errno;
    long polled = millisecondsSince(start);
    setitimer(ITIMER_REAL, &off, nullptr);
    bool wrote = write(sockets.ends[1], "x", 1) == 1;
    int ready = Thread::poll(&fd, 1000);
    Thread::checkForInterruption();
    fprintf(stderr,
            "slept>=500:%d signals>0:%d interrupted:%d current:%d idle:%d eintr:%d polled<100:%d wrote:%d "
            "ready:%d revents:%d\n",
            slept >= 500, signalsCaught > 0, Thread::interrupted(), Thread::getCurrentThread() != nullptr,
            idle, error == EINTR, polled < 100, wrote, ready, fd.revents);
    exit(0);
}

// In a process that never started a thread, sleep, poll and the interruption checks are plain
// system calls: signals do not cut a sleep short, and a poll returns what poll returns, -1 with
// EINTR at the first signal included. Run in a fresh process: this one has other tests' threads.
TEST(ThreadSingleThreadedTest, SleepSurvivesSignalsPollEndsAtOneAndChecksReturnAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(sleepAndPollWithoutThreads(), testing::ExitedWithCode(0),
                "^slept>=500:1 signals>0:1 interrupted:0 current:0 idle:-1 eintr:1 polled<100:1 wrote:1 "
                "ready:1 revents:1\n$");
}

TEST(ThreadTest, StateOfANewThread) {
    Ptr<Thread> thread(new Thread(CString("worker")));
    EXPECT_EQ(text(thread->getName()), "worker");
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

// A thread makes its interruption pipe at its first poll: with no descriptor left for it that
// poll fails and leaves nothing behind, and a later one, with descriptors again, works.
[[noreturn]] void pollWithoutDescriptors() {
    // The sanitizers' first look at an object's type needs a descriptor of its own: a Thread and
    // a caught RuntimeException made while descriptors remain take those first looks.
    try {
        Ptr<Thread> warm(new Thread(CString("warm")));
        throw RuntimeException(CString("warm"));
    } catch (const RuntimeException& e) {
        e.what();
    }
    Thread::ensureReadyForMultipleThreads();
    int lowestFree = dup(0);
    close(lowestFree);
    struct rlimit original, limit;
    getrlimit(RLIMIT_NOFILE, &original);
    limit = original;
    limit.rlim_cur = static_cast<rlim_t>(lowestFree) + 1; // room for one end of a pipe, not two
    setrlimit(RLIMIT_NOFILE, &limit);
    pollfd fd = {0, 0, 0};
    try {
        Ptr<Thread> thread(new Thread(CString("starved")));
        fprintf(stderr, "constructed\n");
        Thread::poll(&fd, 0);
        fprintf(stderr, "polled\n");
    } catch (const RuntimeException& e) {
        fprintf(stderr, "%s\n", e.what());
    }
    int next = dup(0);
    close(next);
    setrlimit(RLIMIT_NOFILE, &original);
    fprintf(stderr, "next descriptor is the lowest free: %d\n", next == lowestFree);
    fprintf(stderr, "then polls: %d\n", Thread::poll(&fd, 0));
    exit(0);
}

TEST(ThreadDeathTest, FirstPollFailsCleanlyWithoutDescriptors) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(pollWithoutDescriptors(), testing::ExitedWithCode(0),
                "^constructed\nError creating interruption pipe, status = EMFILE\n"
                "next descriptor is the lowest free: 1\nthen polls: 0\n$");
}

TEST(ThreadTest, AThreadCannotJoinItself) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer forgets a thread that tried to join itself";
#endif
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

TEST(ThreadTest, StartsWithA128KiBStack) {
    size_t stackSize = 0;
    Ptr<Thread> thread = TestThread::start([&] {
        pthread_attr_t attributes;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        pthread_attr_getstacksize(&attributes, &stackSize);
        pthread_attr_destroy(&attributes);
    });
    thread->join();
#if defined(__SANITIZE_THREAD__)
    EXPECT_GE(stackSize, 131072u); // ThreadSanitizer enlarges the stacks of the threads it watches
#else
    EXPECT_EQ(stackSize, 131072u);
#endif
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

TEST(ThreadTest, InterruptCutsEachBlockingPointShortAndLeavesThePipeEmpty) {
    Thread::ensureReadyForMultipleThreads();
    struct {
        const char* blockingPoint;
        std::function<void(const SocketPair&)> block;
        const char* message;
    } rows[] = {
        {"sleep", [](const SocketPair&) { Thread::sleep(10000); }, "InterruptedException"},
        {"monitor wait",
         [](const SocketPair&) {
             Ptr<Object> object(new Object());
             Monitor::Synchronizer hold(*object);
             object->wait(10000L);
         },
         "InterruptedException"},
        {"suspend", [](const SocketPair&) { Thread::getCurrentThread()->suspend(WaitingTime(10000)); },
         "InterruptedException"},
        {"poll",
         [](const SocketPair& sockets) {
             pollfd fd = {sockets.ends[0], POLLIN, 0};
             Thread::poll(&fd, 10000);
         },
         "I/O interrupted"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.blockingPoint);
        for (bool early : {false, true}) {
            SCOPED_TRACE(early ? "interrupted before blocking" : "interrupted while blocked");
            SocketPair sockets;
            std::atomic<bool> go{!early};
            std::string caught;
            long blocked = -1;
            int pollAfterwards = -1;
            bool interruptedAfterwards = true;
            Ptr<Thread> thread = TestThread::start([&] {
                while (!go.load())
                    std::this_thread::yield();
                auto start = Clock::now();
                try {
                    row.block(sockets);
                } catch (const InterruptedIOException& e) {
                    caught = std::string("InterruptedIOException: ") + e.what();
                } catch (const InterruptedException& e) {
                    caught = std::string("InterruptedException: ") + e.what();
                }
                blocked = millisecondsSince(start);
                pollAfterwards = pollBriefly(sockets);
                interruptedAfterwards = Thread::interrupted();
            });
            if (early) {
                thread->interrupt();
                go = true;
            } else {
                // Interrupting before it blocks is the other row; here give it time to block.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                thread->interrupt();
            }
            thread->join();
            std::string expectedType = std::string(row.message) == "I/O interrupted"
                                           ? "InterruptedIOException: "
                                           : "InterruptedException: ";
            EXPECT_EQ(caught, expectedType + row.message);
            EXPECT_LT(blocked, 5000);
            EXPECT_EQ(pollAfterwards, 0);
            EXPECT_FALSE(interruptedAfterwards);
        }
    }
}

TEST(ThreadTest, PendingInterruptionIsReportedOnceByTheChecks) {
    std::atomic<bool> go{false};
    bool first = false, second = true, threw = false;
    SocketPair sockets;
    int pollAfterwards = -1;
    Ptr<Thread> thread = TestThread::start([&] {
        while (!go.load())
            std::this_thread::yield();
        first = Thread::interrupted();
        second = Thread::interrupted();
        Thread::getCurrentThread()->interrupt();
        try {
            Thread::checkForInterruption();
        } catch (const InterruptedException&) {
            threw = true;
        }
        Thread::checkForInterruption();
        pollAfterwards = pollBriefly(sockets);
    });
    thread->interrupt();
    thread->interrupt(); // a second interruption while one is pending adds nothing
    go = true;
    thread->join();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(threw);
    EXPECT_EQ(pollAfterwards, 0);
}

// Each interruption races its consumer; once both are done the pipe must be empty again, or
// every later poll of that thread would return at once.
TEST(ThreadTest, InterruptionsRacingTheirConsumerLeaveNoByteBehind) {
    constexpr int rounds = 2000;
    std::atomic<int> interruptsDone{0}, roundsChecked{0};
    SocketPair sockets;
    int leftovers = 0;
    Ptr<Thread> consumer = TestThread::start([&] {
        for (int round = 1; round <= rounds; round++) {
            while (!Thread::interrupted())
                std::this_thread::yield();
            while (interruptsDone.load() < round)
                std::this_thread::yield();
            pollfd fd = {sockets.ends[0], POLLIN, 0};
            if (Thread::poll(&fd, 0) != 0)
                leftovers++;
            roundsChecked = round;
        }
    });
    for (int round = 1; round <= rounds; round++) {
        consumer->interrupt();
        interruptsDone = round;
        while (roundsChecked.load() < round)
            std::this_thread::yield();
    }
    consumer->join();
    EXPECT_EQ(leftovers, 0);
}

TEST(ThreadTest, PollWatchesTheDescriptorBesideThePipeAndReportsItsEvents) {
    Thread::ensureReadyForMultipleThreads();
    SocketPair sockets;
    pollfd fd = {sockets.ends[0], POLLIN, 0};
    EXPECT_EQ(Thread::poll(&fd, 0), 0);
    EXPECT_EQ(fd.revents, 0);
    ASSERT_EQ(write(sockets.ends[1], "x", 1), 1);
    EXPECT_EQ(Thread::poll(&fd, 1000), 1);
    EXPECT_EQ(fd.fd, sockets.ends[0]);
    EXPECT_EQ(fd.events, POLLIN);
    EXPECT_EQ(fd.revents, POLLIN);
}

TEST(ThreadTest, SuspendAndResume) {
    Thread::ensureReadyForMultipleThreads();
    Thread* self = Thread::getCurrentThread();

    // A resume() that comes first makes the next suspend() return at once, and only that one.
    self->resume();
    auto start = Clock::now();
    self->suspend(WaitingTime(10000));
    EXPECT_LT(millisecondsSince(start), 5000);
    start = Clock::now();
    self->suspend(WaitingTime(40));
    EXPECT_GE(millisecondsSince(start), 40);

    std::atomic<bool> resumed{false};
    Ptr<Thread> sleeper = TestThread::start([&] {
        Thread::getCurrentThread()->suspend(WaitingTime());
        resumed = true;
    });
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
        const std::string start = "`this == getCurrentThread()' false; this=0x";
        EXPECT_EQ(text(e.getCondition()).substr(0, start.size()), start);
    }
}

TEST(ThreadTest, ResumeDuringSleepDoesNotShortenIt) {
    Thread::ensureReadyForMultipleThreads();
    long slept = 0;
    Ptr<Thread> sleeper = TestThread::start([&] {
        auto start = Clock::now();
        Thread::sleep(150);
        slept = millisecondsSince(start);
    });
    for (int i = 0; i < 5; i++) {
        sleeper->resume();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sleeper->join();
    EXPECT_GE(slept, 150);
}

class CountedThread : public Thread {
public:
    static std::atomic<int> alive;
    CountedThread() : Thread(CString("counted")) { alive++; }
    ~CountedThread() override { alive--; }
    void run() override { Thread::sleep(20); }
};
std::atomic<int> CountedThread::alive{0};

TEST(ThreadTest, AnUnjoinedThreadIsDetachedAndLeavesNothingBehind) {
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

TEST(ThreadTest, InterruptedRunEndsQuietly) {
    bool after = false;
    Ptr<Thread> thread = TestThread::start([&] {
        Thread::getCurrentThread()->interrupt();
        Thread::checkForInterruption();
        after = true;
    });
    thread->join();
    EXPECT_FALSE(after);
}

void startThreadThatThrows() {
    TerminationHandler::initialize(new TerminationHandler());
    Ptr<Thread> thread = TestThread::start([] { throw IllegalStateException(CString("broken run")); });
    thread->join();
}

TEST(ThreadDeathTest, AnyOtherExceptionFromRunEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(startThreadThatThrows(),
                 "\\*\\*\\* Fatal exception \\(IllegalStateException\\):\n\\*\\*\\* broken run\n");
}

} // namespace

namespace {

TEST(ThreadTest, AResumeThatCameWithTheInterruptionEndsTheNextSuspension) {
    Thread::ensureReadyForMultipleThreads();
    Thread* self = Thread::getCurrentThread();
    self->resume();
    self->interrupt();
    EXPECT_THROW(self->suspend(WaitingTime(10000)), InterruptedException);
    auto start = Clock::now();
    self->suspend(WaitingTime(10000));
    EXPECT_LT(millisecondsSince(start), 5000);
}

// A signal to a thread blocked in poll ends the poll as it ends poll(): -1 with EINTR, long before
// its time-out; the wait again is the caller's.
TEST(ThreadTest, PollEndsWithEintrWhenASignalCutsItShort) {
    struct sigaction action = {}, previous;
    action.sa_handler = [](int) {};
    sigaction(SIGUSR1, &action, &previous);
    SocketPair sockets;
    std::atomic<bool> done{false};
    int result = -2;
    int error = 0;
    long polled = 0;
    Ptr<Thread> thread = TestThread::start([&] {
        pollfd fd = {sockets.ends[0], POLLIN, 0};
        auto start = Clock::now();
        result = Thread::poll(&fd, 3000);
        error = errno;
        polled = millisecondsSince(start);
        done = true;
    });
    pthread_t handle = thread->getSelf();
    while (!done.load()) {
        pthread_kill(handle, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    thread->join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, EINTR);
    EXPECT_LT(polled, 1000);
}

std::atomic<int> hookCalls{0};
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
    Ptr<Thread> thread(new TestThread([&] { ran = hookCalls.load() == 0; }));
    thread->joinGroup(group);
    Thread::setEndOfThreadHook(recordEndOfThread);
    thread->start();
    thread->join();
    Thread::setEndOfThreadHook(nullptr);
    EXPECT_TRUE(ran);
    EXPECT_EQ(hookCalls.load(), 1);
    EXPECT_EQ(hookSawThread.load(), thread.get());
    EXPECT_FALSE(hookSawGroup.load());
}

// A Thread whose attributes come from a table row.
class AttributedThread : public Thread {
public:
    AttributedThread(const Thread::Attributes* attributes, std::function<void()> body)
        : Thread(CString("attributed")), _attributes(attributes), _body(std::move(body)) {}
    const Attributes* getAttributes() const override { return _attributes; }
    void run() override { _body(); }

private:
    const Attributes* _attributes;
    std::function<void()> _body;
};

Thread::Attributes otherAttributes(uint32_t stackSize, int nice) {
    Thread::Attributes attributes = {};
    attributes.scope = PTHREAD_SCOPE_SYSTEM;
    attributes.policy = SCHED_OTHER;
    attributes.nice = nice;
    attributes.stackSize = stackSize;
    return attributes;
}

// The mapping of /proc/self/maps that holds address: its length, its permissions and whether its
// lowest page (the line before it, when that ends where it begins) is inaccessible.
struct Mapping {
    unsigned long begin = 0, end = 0;
    bool guardBelow = false;
    std::string permissions;
};

Mapping mappingHolding(const void* address) {
    Mapping found;
    FILE* maps = fopen("/proc/self/maps", "re");
    unsigned long begin, end, previousBegin = 0, previousEnd = 0;
    char permissions[8], previousPermissions[8] = "";
    char line[512];
    while (fgets(line, sizeof line, maps)) {
        if (sscanf(line, "%lx-%lx %7s", &begin, &end, permissions) != 3)
            continue;
        auto at = reinterpret_cast<unsigned long>(address);
        if (at >= begin && at < end) {
            found = {begin, end, previousEnd == begin && std::string(previousPermissions) == "---p",
                     permissions};
            // The guard page is a mapping of its own, just below.
            if (found.guardBelow)
                found.begin = previousBegin;
        }
        previousBegin = begin;
        previousEnd = end;
        strcpy(previousPermissions, permissions);
    }
    fclose(maps);
    return found;
}

// ThreadSanitizer keeps data of its own on a stack the program provides, and refuses small ones;
// it also maps memory of its own as threads come and go.
#if defined(__SANITIZE_THREAD__)
constexpr bool sanitizerRefusesSmallStacks = true;
#else
constexpr bool sanitizerRefusesSmallStacks = false;
#endif
constexpr bool sanitizerMapsMemoryOfItsOwn = sanitizerRefusesSmallStacks;
constexpr uint32_t ownStackSize = sanitizerRefusesSmallStacks ? 1048576 : 262144;

// The stacks of size bytes mapped and not yet unmapped: an inaccessible page, and right above it
// the stack. The system library's own stacks look the same, so the tests compare counts taken
// while no thread of the system library's stacks starts or ends. Under ThreadSanitizer this is
// all that is counted, as it maps memory of its own as threads come and go.
int ownStackCount(size_t size) {
    FILE* maps = fopen("/proc/self/maps", "re");
    int count = 0;
    unsigned long begin, end, previousEnd = 0;
    char permissions[8];
    bool previousWasGuard = false;
    char line[512];
    while (fgets(line, sizeof line, maps)) {
        if (sscanf(line, "%lx-%lx %7s", &begin, &end, permissions) != 3)
            continue;
        std::string kind(permissions);
        if (kind == "rw-p" && previousWasGuard && previousEnd == begin && end - begin == size)
            count++;
        previousWasGuard = kind == "---p" && end - begin == 4096;
        previousEnd = end;
    }
    fclose(maps);
    return count;
}

// All mappings, or the library's stacks of size bytes alone under ThreadSanitizer.
int mappingCount(size_t stackSize) {
    if (sanitizerMapsMemoryOfItsOwn)
        return ownStackCount(stackSize);
    FILE* maps = fopen("/proc/self/maps", "re");
    int count = 0;
    for (int c; (c = fgetc(maps)) != EOF;)
        count += c == '\n';
    fclose(maps);
    return count;
}

// Switches the library's own stack allocation on for a scope.
struct UserStacks {
    explicit UserStacks(bool on) { Thread::setUserStackAllocation(on); }
    ~UserStacks() { Thread::setUserStackAllocation(false); }
};

TEST(ThreadTest, StacksAndNiceValuesAsTheAttributesAsk) {
    const Thread::Attributes large = otherAttributes(262144, 0), nice = otherAttributes(131072, 5),
                             own = otherAttributes(ownStackSize, 0);
    struct {
        const char* name;
        bool userStack;
        const Thread::Attributes* attributes;
        size_t stackSize;
        size_t mapped; // 0: the system library's own stack
        int priority;
    } rows[] = {
        {"no attributes", false, nullptr, 131072, 0, 0},
        {"large stack", false, &large, 262144, 0, 0},
        {"nice", false, &nice, 131072, 0, 5},
        {"own stack", true, nullptr, 131072, 135168, 0},
        {"own stack as asked", true, &own, ownStackSize, ownStackSize + 4096, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (sanitizerRefusesSmallStacks && row.userStack && row.attributes == nullptr)
            continue;
        UserStacks stacks(row.userStack);
        void* stackAddress = nullptr;
        size_t stackSize = 0;
        int priority = -100;
        Mapping mapping;
        Ptr<Thread> thread(new AttributedThread(row.attributes, [&] {
            pthread_attr_t attributes;
            ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
            pthread_attr_getstack(&attributes, &stackAddress, &stackSize);
            pthread_attr_destroy(&attributes);
            int local = 0;
            mapping = mappingHolding(&local);
            errno = 0;
            priority = getpriority(PRIO_PROCESS, 0);
        }));
        thread->start();
        thread->join();
        EXPECT_EQ(priority, row.priority);
#if defined(__SANITIZE_THREAD__)
        EXPECT_GE(stackSize, row.stackSize);
#else
        EXPECT_EQ(stackSize, row.stackSize);
#endif
        if (row.mapped != 0) {
            EXPECT_TRUE(mapping.guardBelow);
            // This program does not ask for executable stacks (PT_GNU_STACK).
            EXPECT_EQ(mapping.permissions, "rw-p");
            EXPECT_EQ(mapping.end - mapping.begin, row.mapped);
            EXPECT_EQ(reinterpret_cast<unsigned long>(stackAddress), mapping.begin);
            // Joined: the stack is gone.
            EXPECT_EQ(mappingHolding(stackAddress).end, 0u);
        }
    }
}

TEST(ThreadTest, RefusedAttributesFailWithTheirTextAndLeaveNothingMapped) {
    Thread::Attributes fifo = otherAttributes(131072, 0);
    fifo.policy = SCHED_FIFO;
    fifo.param.sched_priority = 1000;
    Thread::Attributes scope = otherAttributes(131072, 0);
    scope.scope = PTHREAD_SCOPE_PROCESS;
    Thread::Attributes policy = otherAttributes(131072, 0);
    policy.policy = 12345;
    Thread::Attributes tiny = otherAttributes(1024, 0);
    struct {
        const Thread::Attributes* attributes;
        bool userStack;
        const char* message;
    } rows[] = {
        {&fifo, false, "Error setting thread scheduling parameters (priority=1000), status = EINVAL"},
        {&fifo, true, "Error setting thread scheduling parameters (priority=1000), status = EINVAL"},
        {&scope, true, "Error setting thread contention scope, status = EOPNOTSUPP"},
        {&policy, false, "Error setting thread scheduling policy, status = EINVAL"},
        {&tiny, false, "Error setting thread stack size, status = EINVAL"},
        {&tiny, true, "Error allocating thread stack, status = EINVAL"},
    };
    Thread::ensureReadyForMultipleThreads();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        UserStacks stacks(row.userStack);
        int mappingsBefore = mappingCount(131072);
        int ownStacksBefore = ownStackCount(131072);
        Ptr<Thread> thread(new AttributedThread(row.attributes, [] {}));
        try {
            thread->start();
            ADD_FAILURE() << "started";
        } catch (const RuntimeException& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
        EXPECT_EQ(mappingCount(131072), mappingsBefore);
        EXPECT_EQ(ownStackCount(131072), ownStacksBefore);
        EXPECT_THROW(thread->getSelf(), IllegalStateException);
    }
}

// Joined or let go unjoined, a thread's own stack is unmapped once the thread has ended.
TEST(ThreadTest, StacksOfEndedThreadsAreUnmapped) {
    Thread::ensureReadyForMultipleThreads();
    UserStacks stacks(true);
    const Thread::Attributes own = otherAttributes(ownStackSize, 0);
    auto start = [&] {
        Ptr<Thread> thread(new AttributedThread(&own, [] {}));
        thread->start();
        return thread;
    };
    auto startAndJoin = [&] { start()->join(); };
    startAndJoin();
    // The count sees a stack while its thread runs, and no longer once it is joined.
    int ownStacks = ownStackCount(ownStackSize);
    std::atomic<bool> release{false};
    Ptr<Thread> held(new AttributedThread(&own, [&] {
        while (!release.load())
            std::this_thread::yield();
    }));
    held->start();
    EXPECT_EQ(ownStackCount(ownStackSize), ownStacks + 1);
    release = true;
    held->join();
    EXPECT_EQ(ownStackCount(ownStackSize), ownStacks);
    int before = mappingCount(ownStackSize);
    for (int i = 0; i < 1000; i++) {
        Ptr<Thread> thread = start();
        if (i % 2 == 0)
            thread->join();
    }
    // The last threads let go may still be running; the next start unmaps what has ended.
    EXPECT_TRUE(eventually([&] {
        startAndJoin();
        return mappingCount(ownStackSize) <= before + 4;
    })) << mappingCount(ownStackSize)
        << " mappings, " << before << " before";
}

unsigned long long milliseconds(const DeltaTime& time) {
    return time.hundredsNanoseconds() / DeltaTime::unitsPerMillisecond;
}

double threadCpuSeconds() {
    struct timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST(ThreadTest, CpuTimesRiseWithTheThreadsOwnWork) {
    DeltaTime system = DeltaTime::fromMilliseconds(7), user = DeltaTime::fromMilliseconds(7);
    Ptr<Thread> unstarted(new Thread(CString("unstarted")));
    EXPECT_FALSE(unstarted->getCpuTimes(system, user));
    EXPECT_EQ(milliseconds(user), 7u);

    std::atomic<bool> busyDone{false}, measured{false};
    unsigned long long before[2] = {}, after[2] = {}, idle[2] = {};
    bool readBefore = false, readAfter = false, readIdle = false;
    Ptr<Thread> idler = TestThread::start([&] {
        while (!busyDone.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    Ptr<Thread> busy = TestThread::start([&] {
        DeltaTime s, u;
        readBefore = Thread::getCurrentThread()->getCpuTimes(s, u);
        before[0] = milliseconds(s);
        before[1] = milliseconds(u);
        double start = threadCpuSeconds();
        while (threadCpuSeconds() - start < 1.0) {
        }
        readAfter = Thread::getCurrentThread()->getCpuTimes(s, u);
        after[0] = milliseconds(s);
        after[1] = milliseconds(u);
        DeltaTime idleSystem, idleUser;
        readIdle = idler->getCpuTimes(idleSystem, idleUser);
        idle[0] = milliseconds(idleSystem);
        idle[1] = milliseconds(idleUser);
        busyDone = true;
        while (!measured.load())
            std::this_thread::yield();
    });
    while (!busyDone.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    measured = true;
    busy->join();
    idler->join();
    ASSERT_TRUE(readBefore && readAfter && readIdle);
    unsigned long long spent = after[0] + after[1] - before[0] - before[1];
    EXPECT_GE(spent, 900u);
    EXPECT_LE(spent, 1200u);
    EXPECT_LT(idle[0] + idle[1], 300u);
    // Ended: nothing left to read.
    EXPECT_FALSE(busy->getCpuTimes(system, user));
}

TEST(ThreadTest, PackageAndCost) {
    String package = Thread::packageName();
    EXPECT_EQ(text(package).substr(0, 5), "NPTL ");
    EXPECT_FALSE(Thread::oldLinuxThreads());
    Ptr<Thread> thread(new Thread(CString("cost")));
    EXPECT_EQ(text(thread->getMaxResources().toString()), "nproc=1, nofile=2, threads=1");
}

TEST(ThreadTest, AdjustSchedulingOfTheCallingThread) {
    Thread::Attributes nice = otherAttributes(131072, 4), fifo = otherAttributes(131072, 0);
    fifo.policy = SCHED_FIFO;
    fifo.param.sched_priority = 1000;
    Status niceStatus, fifoStatus;
    int priority = -100;
    Ptr<Thread> thread = TestThread::start([&] {
        niceStatus = AdjustScheduling(nice);
        priority = getpriority(PRIO_PROCESS, 0);
        fifoStatus = AdjustScheduling(fifo);
    });
    thread->join();
    EXPECT_EQ(niceStatus, Status(0));
    EXPECT_EQ(priority, 4);
    EXPECT_EQ(fifoStatus, Status(EINVAL));
}

} // namespace
