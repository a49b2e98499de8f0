// RBTree against std::set and std::multiset over 10^6 items: insertion in
// random order, removal of every item in another random order, and the
// in-order walk. RBTree items are made before the clock runs (the tree never
// allocates); the Allocating variant makes them with new inside the loop, as
// the standard containers make their nodes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "util/RBTree.h"

namespace {

// Times insertion, removal and the ordered walk on RBTree and on the standard containers, with the
// same keys on both sides. shuffledKeys supplies two permutations of 0 to itemCount - 1: the first
// gives the keys in insertion order, the second the indices in removal order. Except in the
// allocating run, a vector owns the RBTree items and the tree only links them, so that vector must
// not be resized while items are linked. Refilling or emptying a container between iterations
// happens with the clock paused.
constexpr int itemCount = 1000000;

// The key lives in the node itself. The casts from Item* back to KeyItem* hold only because the
// trees here are filled with nothing but KeyItems.
struct KeyItem : Item {
    int key = 0;
};

const std::vector<int>& shuffledKeys(unsigned seed) {
    static std::vector<int> keys[2];
    // Only the lowest bit of the seed picks the slot, so use seeds 0 and 1. Seed 2 would share a
    // slot with 0 and get whichever order was made first.
    std::vector<int>& chosen = keys[seed & 1];
    if (chosen.empty()) {
        chosen.resize(itemCount);
        std::iota(chosen.begin(), chosen.end(), 0);
        std::shuffle(chosen.begin(), chosen.end(), std::mt19937(seed));
    }
    return chosen;
}

// The comparing is done here, not in the tree: the iterator walks down until it stands on nil, and
// link attaches the item at that place. An equal key goes right, so duplicates would be kept, as
// in std::multiset; the keys used here are all different.
void insert(RBTree& tree, KeyItem* item) {
    RBTree::SearchIterator it = tree.searchIterator();
    while (!it.isNil()) {
        if (item->key < static_cast<KeyItem*>(it.getItem())->key)
            it.goLeft();
        else
            it.goRight();
    }
    tree.link(item, it);
}

// Items in the order of the insertion keys.
std::vector<KeyItem> makeItems() {
    // Sized once, so the item addresses stay fixed, also when the vector is moved to the caller.
    std::vector<KeyItem> items(itemCount);
    const std::vector<int>& keys = shuffledKeys(0);
    for (int i = 0; i < itemCount; i++)
        items[i].key = keys[i];
    return items;
}

void fill(RBTree& tree, std::vector<KeyItem>& items) {
    for (KeyItem& item : items)
        insert(tree, &item);
}

void RBTreeInsert(benchmark::State& state) {
    std::vector<KeyItem> items = makeItems();
    RBTree tree;
    // The items are elements of the vector, not separate heap objects, so the tree must not delete
    // them.
    tree.setDeleteItems(false);
    for (auto _ : state) {
        fill(tree, items);
        // Emptying is not part of the measurement, but the same items are linked again in the next
        // iteration, so they have to leave the tree first.
        state.PauseTiming();
        tree.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
}

void RBTreeInsertAllocating(benchmark::State& state) {
    const std::vector<int>& keys = shuffledKeys(0);
    // setDeleteItems(false) is not called here, unlike in the other runs: the items come from new,
    // and nothing besides the tree keeps a pointer to them.
    RBTree tree;
    for (auto _ : state) {
        for (int key : keys) {
            KeyItem* item = new KeyItem;
            item->key = key;
            insert(tree, item);
        }
        state.PauseTiming();
        tree.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
}

template <typename Container> void StdInsert(benchmark::State& state) {
    const std::vector<int>& keys = shuffledKeys(0);
    for (auto _ : state) {
        Container container;
        for (int key : keys)
            container.insert(key);
        // Clearing during the pause keeps the freeing of a million nodes out of the result. The
        // destructor runs with the clock going, but then finds an empty container.
        state.PauseTiming();
        container.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
}

// Removes every item in another random order; the node is known, no search.
void RBTreeUnlink(benchmark::State& state) {
    std::vector<KeyItem> items = makeItems();
    const std::vector<int>& order = shuffledKeys(1);
    RBTree tree;
    tree.setDeleteItems(false);
    for (auto _ : state) {
        state.PauseTiming();
        fill(tree, items);
        state.ResumeTiming();
        // order is a permutation, so each item is unlinked exactly once and the tree is empty
        // again before the next fill.
        for (int index : order)
            tree.unlink(&items[index]);
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
}

template <typename Container> void StdErase(benchmark::State& state) {
    const std::vector<int>& keys = shuffledKeys(0);
    const std::vector<int>& order = shuffledKeys(1);
    std::vector<typename Container::iterator> positions(itemCount);
    for (auto _ : state) {
        state.PauseTiming();
        Container container;
        // The hinted insert returns a plain iterator for both containers, whereas insert(key) on
        // std::set returns a pair. positions[i] belongs to keys[i], so the keys are removed in the
        // same order as in RBTreeUnlink. Erasing one element leaves the other iterators valid.
        for (int i = 0; i < itemCount; i++)
            positions[i] = container.insert(container.end(), keys[i]);
        state.ResumeTiming();
        for (int index : order)
            container.erase(positions[index]);
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
}

void RBTreeWalk(benchmark::State& state) {
    std::vector<KeyItem> items = makeItems();
    RBTree tree;
    tree.setDeleteItems(false);
    fill(tree, items);
    for (auto _ : state) {
        long long sum = 0;
        // Starts at the smallest item and follows successors until the tree's nil item. The sum
        // gives the walk a result that must be computed; it reaches 499999500000, too large for a
        // 32-bit int.
        for (Item* item = tree.minimum(tree.getRoot()); item != tree.getNil(); item = tree.successor(item))
            sum += static_cast<KeyItem*>(item)->key;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
}

template <typename Container> void StdWalk(benchmark::State& state) {
    const std::vector<int>& keys = shuffledKeys(0);
    // Built from the shuffled keys, so nodes are created in the order in which fill links its
    // items, not in sorted order.
    Container container(keys.begin(), keys.end());
    for (auto _ : state) {
        long long sum = 0;
        for (int key : container)
            sum += key;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
}

} // namespace

// Rows with the same part before the slash do the same job. RBTreeInsertAllocating has no standard
// row of its own; its counterparts are the RBTreeInsert/std rows, which also allocate while the
// clock runs.
BENCHMARK(RBTreeInsert)->Name("RBTreeInsert/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(RBTreeInsertAllocating)->Name("RBTreeInsertAllocating/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(StdInsert<std::set<int>>)->Name("RBTreeInsert/std::set")->Unit(benchmark::kMillisecond);
BENCHMARK(StdInsert<std::multiset<int>>)->Name("RBTreeInsert/std::multiset")->Unit(benchmark::kMillisecond);
BENCHMARK(RBTreeUnlink)->Name("RBTreeUnlink/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(StdErase<std::set<int>>)->Name("RBTreeUnlink/std::set")->Unit(benchmark::kMillisecond);
BENCHMARK(StdErase<std::multiset<int>>)->Name("RBTreeUnlink/std::multiset")->Unit(benchmark::kMillisecond);
BENCHMARK(RBTreeWalk)->Name("RBTreeWalk/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(StdWalk<std::set<int>>)->Name("RBTreeWalk/std::set")->Unit(benchmark::kMillisecond);
BENCHMARK(StdWalk<std::multiset<int>>)->Name("RBTreeWalk/std::multiset")->Unit(benchmark::kMillisecond);
