/*
 * Checks that a thread's own idea of its group and the group's list of members agree while threads
 * join, move, end and are destroyed. A thread enters a group through its constructor or joinGroup
 * and leaves it by moving, by ending its run or by being destroyed. The thread holds a counted
 * reference to its group, while the group does not keep its threads alive. One test moves threads
 * step by step and compares the order of the lists, one follows the life of a group, and one lets
 * moves and ends race.
 */
#include "lang/ThreadGroup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "TestThread.h"
#include "lang/Thread.h"

namespace {

std::vector<std::string> memberNames(const Ptr<ThreadGroup>& group) {
    std::vector<std::string> names;
    // The callback copies each name by pointer and length, so the result stays valid after the
    // group's list has changed.
    group->forEachThread([&](const Thread& thread) {
        String name = thread.getName();
        names.emplace_back(name.pointer, name.length);
    });
    return names;
}

class CountedGroup : public ThreadGroup {
public:
    // Atomic, because the last reference to a group may be let go on the thread that is ending and
    // not on the test's own.
    static std::atomic<int> alive;
    CountedGroup() { alive++; }
    ~CountedGroup() override { alive--; }
};
std::atomic<int> CountedGroup::alive{0};

using Names = std::vector<std::string>;

TEST(ThreadGroupTest, MovesKeepBothListsInJoiningOrder) {
    Ptr<ThreadGroup> a(new ThreadGroup()), b(new ThreadGroup());
    Ptr<Thread> first(new Thread(a, CString("first")));
    Ptr<Thread> second(new Thread(a, CString("second")));
    Ptr<Thread> loner(new Thread(CString("loner")));
    Ptr<Thread> third(new Thread(b, CString("third")));
    loner->joinGroup(nullptr); // no group, nothing changes
    EXPECT_EQ(loner->getGroup(), nullptr);
    EXPECT_EQ(memberNames(a), (Names{"first", "second"}));

    // The rows build on each other, and a joining thread goes to the end of the list. Joining the
    // group it is already in moves it there too: when third joins b again, {"third", "first"}
    // becomes {"first", "third"}.
    struct {
        Ptr<Thread> thread;
        Ptr<ThreadGroup> to;
        Names inA, inB;
    } steps[] = {
        {first, b, {"second"}, {"third", "first"}},       {loner, a, {"second", "loner"}, {"third", "first"}},
        {second, nullptr, {"loner"}, {"third", "first"}}, {third, b, {"loner"}, {"first", "third"}},
        {third, a, {"loner", "third"}, {"first"}},
    };
    for (const auto& step : steps) {
        String name = step.thread->getName();
        SCOPED_TRACE(std::string(name.pointer, name.length));
        step.thread->joinGroup(step.to);
        EXPECT_TRUE(step.thread->getGroup() == step.to);
        EXPECT_EQ(memberNames(a), step.inA);
        EXPECT_EQ(memberNames(b), step.inB);
        EXPECT_EQ(a->getThreadCount(), static_cast<int>(step.inA.size()));
        EXPECT_EQ(a->contains(step.thread.get()), step.to == a);
    }
    {
        Ptr<Thread> passer(new Thread(a, CString("passer")));
        EXPECT_EQ(memberNames(a), (Names{"loner", "third", "passer"}));
    } // a never-run member leaves as it goes
    EXPECT_EQ(memberNames(a), (Names{"loner", "third"}));
}

TEST(ThreadGroupTest, AGroupLivesAsLongAsAMemberHoldsIt) {
    std::atomic<bool> go{false};
    Ptr<Thread> thread;
    {
        Ptr<ThreadGroup> group(new CountedGroup());
        thread = new TestThread([&] {
            while (!go.load())
                std::this_thread::yield();
        });
        thread->joinGroup(group);
        thread->start();
    }
    // The local Ptr is gone and the thread still spins on go, so its own reference is what keeps
    // the group alive here.
    EXPECT_EQ(CountedGroup::alive.load(), 1);
    EXPECT_EQ(thread->getGroup()->getThreadCount(), 1);
    go = true;
    thread->join(); // a member leaves its group when its run ends
    EXPECT_EQ(thread->getGroup(), nullptr);
    EXPECT_EQ(CountedGroup::alive.load(), 0);
}

// Threads move between two groups while others join them at birth and leave them as they end.
TEST(ThreadGroupTest, ConcurrentMovesAndEndsKeepTheListsRight) {
    Ptr<ThreadGroup> a(new ThreadGroup()), b(new ThreadGroup());
    constexpr int movers = 4, moves = 500, shortLived = 40;
    std::atomic<bool> stop{false};
    std::vector<Ptr<Thread>> moving;
    for (int i = 0; i < movers; i++) {
        // i is captured by value because the loop goes on while the thread runs. Its parity sends
        // neighbours in opposite directions: in the last move, 499, mover 0 joins b and mover 1
        // joins a.
        moving.push_back(TestThread::start([&, i] {
            Thread* self = Thread::getCurrentThread();
            for (int move = 0; move < moves; move++)
                self->joinGroup((move + i) % 2 == 0 ? a : b);
            // The movers must not end yet, or they would leave their groups before they are
            // counted.
            while (!stop.load())
                std::this_thread::yield();
        }));
    }
    std::vector<Ptr<Thread>> passing;
    for (int i = 0; i < shortLived; i++) {
        Ptr<Thread> thread(new TestThread([] {}));
        thread->joinGroup(i % 2 == 0 ? a : b);
        thread->start();
        passing.push_back(thread);
    }
    for (auto& thread : passing)
        thread->join();
    // The two counts are read one after the other, so a thread that moves between the reads can be
    // missed or counted twice. The condition is therefore polled until the sum is 4.
    EXPECT_TRUE(eventually([&] { return a->getThreadCount() + b->getThreadCount() == movers; }));
    int counted = 0;
    for (const auto& thread : moving) {
        Ptr<ThreadGroup> group = thread->getGroup();
        ASSERT_TRUE(group == a || group == b);
        EXPECT_TRUE(group->contains(thread.get()));
        EXPECT_FALSE((group == a ? b : a)->contains(thread.get()));
        counted++;
    }
    EXPECT_EQ(counted, movers);
    stop = true;
    for (auto& thread : moving)
        thread->join();
    EXPECT_EQ(a->getThreadCount() + b->getThreadCount(), 0);
}

} // namespace
