// Threads: stacks and scheduling as the attributes ask, the library's own stacks (their mapping,
// guard page and unmapping), refused attributes, CPU times, the package's name and a thread's cost.
#include "lang/Thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "TestThread.h"
#include "TimeTestSupport.h"
#include "lang/String.h"
#include "lang/Throwable.h"
#include "lib/status.h"
#include "util/DeltaTime.h"

namespace {

using Clock = std::chrono::steady_clock;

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
// AddressSanitizer too maps memory of its own for threads (their fake stacks, its allocator's
// caches), the first time a path runs and as threads come and go.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitizerMapsMemoryOfItsOwn = true;
#else
constexpr bool sanitizerMapsMemoryOfItsOwn = sanitizerRefusesSmallStacks;
#endif
constexpr uint32_t ownStackSize = sanitizerRefusesSmallStacks ? 1048576 : 262144;

// The same tests run in a second program linked to ask for executable stacks.
#if defined(ROZADEZOD_TEST_EXECUTABLE_STACKS)
constexpr const char* ownStackPermissions = "rwxp";
#else
constexpr const char* ownStackPermissions = "rw-p";
#endif

// The stacks of size bytes mapped and not yet unmapped: an inaccessible page, and right above it
// the stack. The system library's own stacks look the same, so the tests compare counts taken
// while no thread of the system library's stacks starts or ends. Under the sanitizers this is all
// that is counted, as they map memory of their own as threads come and go.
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
        if (kind == ownStackPermissions && previousWasGuard && previousEnd == begin && end - begin == size)
            count++;
        previousWasGuard = kind == "---p" && end - begin == 4096;
        previousEnd = end;
    }
    fclose(maps);
    return count;
}

// All mappings, or the library's stacks of size bytes alone under the sanitizers.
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
            // Executable only when the program asks for it (PT_GNU_STACK).
            EXPECT_EQ(mapping.permissions, ownStackPermissions);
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
    EXPECT_EQ(toStd(package).substr(0, 5), "NPTL ");
    EXPECT_FALSE(Thread::oldLinuxThreads());
    Ptr<Thread> thread(new Thread(CString("cost")));
    EXPECT_EQ(toStd(thread->getMaxResources().toString()), "nproc=1, nofile=2, threads=1");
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
