#include "lang/Object.h"

#include <gtest/gtest.h>
#include <sys/single_threaded.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "lang/String.h"
#include "lang/Thread.h"

namespace {

std::atomic<int> alive{0};

// Counts its live instances; every test must leave none behind.
class Counted : public Object {
public:
    explicit Counted(int initialValue = 0) : value(initialValue) { alive++; }
    Counted(const Counted& other) : Object(other), value(other.value) { alive++; }
    ~Counted() override { alive--; }
    int value;
};

class Derived : public Counted {
public:
    using Counted::Counted;
};

class Unrelated : public Object {};

class ObjectTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(alive.load(), 0); }
    void TearDown() override { EXPECT_EQ(alive.load(), 0) << "objects leaked or deleted twice"; }
};

std::string text(const String& s) {
    return std::string(s.pointer, s.length);
}

TEST_F(ObjectTest, LastPtrDeletesAndSelfAssignmentKeepsAlive) {
    {
        Ptr<Counted> p(new Counted(7));
        EXPECT_EQ(alive.load(), 1);
        Ptr<Counted>& same = p;
        p = same;
        p.assign(p.get());
        EXPECT_EQ(p->value, 7);
        Ptr<Counted> copy = p;
        Ptr<Counted> moved = std::move(copy);
        EXPECT_TRUE(copy.isNull());
        p = nullptr;
        EXPECT_EQ(alive.load(), 1);
        moved = new Counted(8); // releases the first object
        EXPECT_EQ(alive.load(), 1);
        EXPECT_EQ(moved->value, 8);
    }
    EXPECT_EQ(alive.load(), 0);
}

TEST_F(ObjectTest, ConversionsUpImplicitAndDownChecked) {
    Ptr<Derived> derived(new Derived(3));
    Ptr<Object> base = derived;
    Ptr<const Object> constant = base;
    EXPECT_TRUE(base == derived);
    EXPECT_TRUE(constant == base);

    Ptr<Derived> back = base;
    EXPECT_EQ(back->value, 3);
    Ptr<Counted> middle = base;
    EXPECT_EQ(middle.get(), derived.get());

    Ptr<Object> other(new Unrelated());
    EXPECT_THROW(Ptr<Counted> wrong = other, std::bad_cast);
    Ptr<Object> null;
    Ptr<Counted> fromNull = null;
    EXPECT_TRUE(fromNull.isNull());
    EXPECT_FALSE(fromNull);
}

TEST_F(ObjectTest, IdentityHashAndEquality) {
    Ptr<Object> a(new Counted()), b(new Counted());
    EXPECT_EQ(a->hashCode(), a->hashCode());
    EXPECT_EQ(a->hashCode(), static_cast<int>(reinterpret_cast<uintptr_t>(a.get())));
    EXPECT_NE(a->hashCode(), b->hashCode());
    EXPECT_TRUE(a->equals(a));
    EXPECT_FALSE(a->equals(b));
    EXPECT_FALSE(a->equals(nullptr));
}

TEST_F(ObjectTest, ClassNamesAreDemangled) {
    Ptr<Thread> thread(new Thread(CString("named")));
    EXPECT_EQ(text(thread->getClassName()), "Thread");
    Ptr<Counted> counted(new Counted());
    EXPECT_EQ(text(counted->getWeakPtrHolder()->getClassName()), "Object::WeakPtrHolder");
    EXPECT_EQ(text(counted->getClassName()), "(anonymous namespace)::Counted");
}

TEST_F(ObjectTest, WeakHolderGivesTheObjectBackWhileItLives) {
    Ptr<Counted> object(new Counted(5));
    Ptr<Object> holder = object->getWeakPtrHolder();
    EXPECT_TRUE(holder == object->getWeakPtrHolder());
    {
        Ptr<Object> revived = Object::getPtr(holder);
        EXPECT_TRUE(revived == object);
    }
    object = nullptr;
    EXPECT_EQ(alive.load(), 0);
    EXPECT_TRUE(Object::getPtr(holder).isNull());
    EXPECT_TRUE(Object::getPtr(holder).isNull());

    EXPECT_TRUE(Object::getPtr(nullptr).isNull());
    Ptr<Object> ordinary(new Counted());
    EXPECT_THROW(Object::getPtr(ordinary), std::bad_cast);
}

TEST_F(ObjectTest, ACopyIsANewObjectWithItsOwnCountHolderAndMonitor) {
    Ptr<Counted> original(new Counted(4));
    Ptr<Object> holder = original->getWeakPtrHolder();
    Ptr<Counted> copy;
    {
        Monitor::Synchronizer hold(*original);
        copy = new Counted(*original);
        EXPECT_FALSE(copy->owned());
    }
    EXPECT_EQ(copy->value, 4);
    EXPECT_FALSE(copy->getWeakPtrHolder() == holder);
    original = nullptr; // still counted by nobody else: deleted, while the copy lives on
    EXPECT_EQ(alive.load(), 1);
    EXPECT_TRUE(Object::getPtr(holder).isNull());
    EXPECT_TRUE(Object::getPtr(copy->getWeakPtrHolder()) == copy);
}

TEST_F(ObjectTest, HolderOfAnUncountedObjectForgetsItWhenItDies) {
    Ptr<Object> holder;
    {
        Counted local;
        holder = local.getWeakPtrHolder();
    }
    EXPECT_TRUE(Object::getPtr(holder).isNull());
}

TEST_F(ObjectTest, ReleasingMoreThanWasTakenIsAnAssertion) {
    Counted local;
    try {
        local.decReference();
        FAIL() << "the count went below zero";
    } catch (const AssertionError& e) {
        std::string condition = text(e.getCondition());
        const std::string start = "`previous > 0' false; this=0x", end = ", _referenceCount=-1";
        EXPECT_EQ(condition.substr(0, start.size()), start);
        EXPECT_EQ(condition.substr(condition.size() - end.size()), end);
        EXPECT_STREQ(e.getFile(), "src/lang/Object");
    }
    local.incReference(); // back to 0, as for any uncounted object
}

TEST_F(ObjectTest, ConcurrentFirstCallsInstallOneHolder) {
    for (int round = 0; round < 50; round++) {
        Ptr<Counted> object(new Counted());
        constexpr int threads = 8;
        std::vector<Object*> seen(threads);
        std::atomic<bool> go{false};
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; i++)
            workers.emplace_back([&, i] {
                while (!go.load())
                    std::this_thread::yield();
                seen[i] = object->getWeakPtrHolder().get();
            });
        go = true;
        for (auto& worker : workers)
            worker.join();
        for (Object* holder : seen)
            EXPECT_EQ(holder, object->getWeakPtrHolder().get());
    }
}

// Revivers race the release of the last reference. Each lets go of its holder before it lets go
// of what it revived, so the release that deletes the object may also delete the holder: a
// count that has reached 0 must stay dead, nothing may be deleted under a user, and whoever
// releases last must not touch the holder afterwards.
TEST_F(ObjectTest, RevivalRacingTheLastReleaseNeverDeletesALiveObject) {
    constexpr int rounds = 2000;
    constexpr int revivers = 3;
    std::atomic<long> revivals{0};
    for (int round = 0; round < rounds; round++) {
        Ptr<Counted> object(new Counted(round));
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> workers;
        for (int i = 0; i < revivers; i++)
            workers.emplace_back([&, round, holder = object->getWeakPtrHolder()]() mutable {
                ready++;
                while (!go.load())
                    std::this_thread::yield();
                Ptr<Object> revived = Object::getPtr(holder);
                holder = nullptr;
                if (revived) {
                    Ptr<Counted> counted = revived;
                    EXPECT_EQ(counted->value, round);
                    revivals++;
                }
            });
        while (ready.load() < revivers)
            std::this_thread::yield();
        go = true;
        // A varying head start for the revivers moves the release across their attempts.
        for (int spin = 0; spin < round % 16; spin++)
            std::this_thread::yield();
        object = nullptr;
        for (auto& worker : workers)
            worker.join();
        ASSERT_EQ(alive.load(), 0) << "round " << round;
    }
    EXPECT_GT(revivals.load(), 0);
}

// Revivers keep reviving while the last outside reference goes; the object dies once, when no
// revived reference is left, and stays dead.
TEST_F(ObjectTest, SustainedRevivalEndsInOneDeletion) {
    for (int round = 0; round < 100; round++) {
        Ptr<Counted> object(new Counted(round));
        Ptr<Object> holder = object->getWeakPtrHolder();
        std::vector<std::thread> workers;
        for (int i = 0; i < 3; i++)
            workers.emplace_back([&, round] {
                for (int attempt = 0; attempt < 2000; attempt++) {
                    Ptr<Counted> counted = Object::getPtr(holder);
                    if (counted.isNull())
                        break;
                    EXPECT_EQ(counted->value, round);
                }
            });
        object = nullptr;
        for (auto& worker : workers)
            worker.join();
        EXPECT_EQ(alive.load(), 0) << "round " << round;
        EXPECT_TRUE(Object::getPtr(holder).isNull());
    }
}

// Runs the current test alone in a fresh process, which starts with one thread, and expects it to
// pass there. True in that fresh process, where the caller goes on with the test itself.
bool runInFreshProcess() {
    constexpr const char* marker = "OBJECT_TEST_FRESH_PROCESS";
    if (std::getenv(marker) != nullptr)
        return true;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    pid_t child = fork();
    if (child == 0) {
        setenv(marker, "1", 1);
        execl("/proc/self/exe", "ObjectTest", filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return false;
}

// References taken while the process has one thread are plain additions; the threads started
// later must find every one of them counted and change the count atomically from then on.
TEST_F(ObjectTest, CountTakenBeforeTheSecondThreadStaysRightWithThreads) {
    if (!runInFreshProcess())
        return;
    if (!__libc_single_threaded)
        GTEST_SKIP() << "this process has more than one thread from its start";
    Ptr<Counted> object(new Counted());
    constexpr int threads = 4, handedOver = 1000;
    std::vector<std::vector<Ptr<Counted>>> shares(threads, std::vector<Ptr<Counted>>(handedOver, object));
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (auto& share : shares)
        workers.emplace_back([&share, &object, &ready] {
            // All start together, so that the changes of the count overlap.
            ready++;
            while (ready.load() < threads) {
            }
            for (int j = 0; j < 200000; j++) {
                Ptr<Counted> again = object;
            }
            share.clear();
        });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(alive.load(), 1);
    object = nullptr;
    EXPECT_EQ(alive.load(), 0);
}

// With threads running, an object made and first counted in one thread and last released in
// another, as a hand-over through a queue does: the releasing thread sees what the maker wrote,
// and deletes the object once, whether the maker lets go before or after it.
TEST_F(ObjectTest, HandedOverObjectIsDeletedOnceByTheLastHolder) {
    std::mutex lock;
    std::vector<Ptr<Counted>> queue;
    constexpr int objects = 2000;
    std::atomic<long> sum{0};
    std::thread taker([&] {
        for (int taken = 0; taken < objects;) {
            Ptr<Counted> object;
            {
                std::lock_guard<std::mutex> hold(lock);
                if (queue.empty())
                    continue;
                object = queue.back();
                queue.pop_back();
            }
            sum += object->value;
            ++taken;
        }
    });
    for (int i = 1; i <= objects; i++) {
        Ptr<Counted> object(new Counted(i));
        std::lock_guard<std::mutex> hold(lock);
        queue.push_back(object);
        if (i % 2)
            object = nullptr; // released before the taker can take it
    }
    taker.join();
    EXPECT_EQ(sum.load(), static_cast<long>(objects) * (objects + 1) / 2);
    EXPECT_EQ(alive.load(), 0);
}

TEST_F(ObjectTest, ConcurrentReleasesDeleteExactlyOnce) {
    for (int round = 0; round < 200; round++) {
        Ptr<Counted> object(new Counted());
        std::vector<std::thread> workers;
        for (int i = 0; i < 4; i++)
            workers.emplace_back([copy = object]() mutable {
                for (int j = 0; j < 100; j++) {
                    Ptr<Counted> again = copy;
                }
                copy = nullptr;
            });
        object = nullptr;
        for (auto& worker : workers)
            worker.join();
        EXPECT_EQ(alive.load(), 0);
    }
}

} // namespace
