// Threads: interruption of every blocking point, the checks that consume it, the interruption
// pipe behind poll, and sleep and poll in a process that never started a thread.
#include "lang/Thread.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "TestThread.h"
#include "lang/Monitor.h"
#include "lang/Object.h"
#include "lang/String.h"
#include "lang/Throwable.h"
#include "lib/IOException.h"
#include "util/WaitingTime.h"

namespace {

using Clock = std::chrono::steady_clock;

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

} // namespace
