// DList beside std::list: queue churn, removal by address, splicing and walking.
#include "util/DList.h"

#include <benchmark/benchmark.h>

#include <list>
#include <vector>

namespace {

// Runs the same list operations on DList and on std::list, in pairs that share a name prefix. The
// DList cases link nodes that live in a vector sized beforehand; the vector must not grow while
// they are linked, since the links hold the nodes' addresses. After each pass the lists are back
// in a state that the next pass can start from, so the cost doesn't drift with the number of
// iterations.
struct Node : Item {
    int value = 0;
};

constexpr int queueLength = 64;

// An intrusive queue: the items exist beforehand, linking never allocates.
void dlistQueueChurn(benchmark::State& state) {
    std::vector<Node> nodes(queueLength);
    DList list;
    for (Node& node : nodes)
        list.linkAfter(list.getTail(), &node);
    for (auto _ : state) {
        Item* head = list.getHead();
        // The item has to leave the list before it is linked again, and the tail is asked for
        // afterwards, when it is one of the 63 others.
        list.unlink(head);
        list.linkAfter(list.getTail(), head);
        benchmark::DoNotOptimize(head);
    }
}
BENCHMARK(dlistQueueChurn)->Name("DListQueueChurn/ours");

void stdListQueueChurn(benchmark::State& state) {
    std::list<int> list(queueLength);
    for (auto _ : state) {
        // Unlike relinking, pop_front frees a node and push_back allocates one in every pass.
        int value = list.front();
        list.pop_front();
        list.push_back(value);
        benchmark::DoNotOptimize(list.back());
    }
}
BENCHMARK(stdListQueueChurn)->Name("DListQueueChurn/std::list");

// Taking an item out of the middle and putting it back, given the item (or its iterator).
void dlistUnlinkMiddle(benchmark::State& state) {
    std::vector<Node> nodes(queueLength);
    DList list;
    for (Node& node : nodes)
        list.linkAfter(list.getTail(), &node);
    Node* middle = &nodes[queueLength / 2];
    for (auto _ : state) {
        // The neighbour is read before unlinking because it marks the place to return to. The
        // middle is index 32 of 64, so there is always an item before it.
        Item* before = middle->getPrevious();
        list.unlink(middle);
        list.linkAfter(before, middle);
        benchmark::DoNotOptimize(middle);
    }
}
BENCHMARK(dlistUnlinkMiddle)->Name("DListUnlinkMiddle/ours");

void stdListEraseMiddle(benchmark::State& state) {
    std::list<int> list(queueLength);
    auto middle = std::next(list.begin(), queueLength / 2);
    for (auto _ : state) {
        // erase invalidates the iterator and returns its successor; insert puts a new node before
        // that and returns the iterator for the next pass.
        auto after = list.erase(middle);
        middle = list.insert(after, 0);
        benchmark::DoNotOptimize(*middle);
    }
}
BENCHMARK(stdListEraseMiddle)->Name("DListUnlinkMiddle/std::list::erase");

// Moving a whole list onto the end of another and back.
void dlistAppendFrom(benchmark::State& state) {
    // One vector serves both lists: nodes 0 to 63 go to a, 64 to 127 to b.
    std::vector<Node> nodes(2 * queueLength);
    DList a, b;
    for (int i = 0; i < queueLength; i++) {
        a.linkAfter(a.getTail(), &nodes[i]);
        b.linkAfter(b.getTail(), &nodes[queueLength + i]);
    }
    for (auto _ : state) {
        a.appendFrom(b);
        b.appendFrom(a);
        benchmark::DoNotOptimize(b.getCount());
    }
}
BENCHMARK(dlistAppendFrom)->Name("DListAppendFrom/ours");

void stdListSplice(benchmark::State& state) {
    std::list<int> a(queueLength), b(queueLength);
    for (auto _ : state) {
        // splice moves the nodes without copying and empties its source. Only the first pass
        // starts with 64 items on each side; after it, a is empty and b holds all 128.
        a.splice(a.end(), b);
        b.splice(b.end(), a);
        benchmark::DoNotOptimize(b.size());
    }
}
BENCHMARK(stdListSplice)->Name("DListAppendFrom/std::list::splice");

void dlistWalk(benchmark::State& state) {
    std::vector<Node> nodes(1024);
    DList list;
    for (Node& node : nodes)
        list.linkAfter(list.getTail(), &node);
    for (auto _ : state) {
        long sum = 0;
        // The walk ends at a null next pointer. The cast below is valid because only Node items
        // were linked.
        for (Item* item = list.getHead(); item; item = item->getNext())
            sum += static_cast<Node*>(item)->value;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(dlistWalk)->Name("DListWalk/ours");

void stdListWalk(benchmark::State& state) {
    std::list<int> list(1024);
    for (auto _ : state) {
        long sum = 0;
        for (int value : list)
            sum += value;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(stdListWalk)->Name("DListWalk/std::list");

} // namespace
