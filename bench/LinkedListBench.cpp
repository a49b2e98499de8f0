// LinkedList::sort of 10^5 elements beside std::list::sort of the same elements with the same
// comparator; each list is refilled in the same order before each sort: shuffled; already
// sorted, where a merge sort needs far fewer comparisons than the tree's n log n; in descending
// order; nearly sorted, a sorted list with one element in a hundred swapped with a random
// other, which only an early part of the list leaves in order; sorted but for one element in a
// hundred swapped with its neighbour; sorted but for one in a thousand swapped with a random
// other; and all keys equal.
#include "util/LinkedList.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <list>
#include <random>
#include <vector>

namespace {

class Keyed : public Object {
public:
    explicit Keyed(int initialKey) : key(initialKey) {}
    int key;
};

class ByKey : public Comparator {
public:
    int compare(Ptr<Object> a, Ptr<Object> b) const override {
        return static_cast<const Keyed*>(a.get())->key - static_cast<const Keyed*>(b.get())->key;
    }
};

constexpr int elementCount = 100000;

enum class Order { shuffled, ascending, descending, nearlySorted, swappedNeighbours, fewFarAway, equalKeys };

std::vector<Ptr<Object>> makeElements(Order order) {
    std::mt19937 random(20261220);
    std::vector<int> keys;
    for (int i = 0; i < elementCount; ++i) {
        switch (order) {
        case Order::shuffled:
            keys.push_back(static_cast<int>(random() % 1000000));
            break;
        case Order::descending:
            keys.push_back(elementCount - i);
            break;
        case Order::equalKeys:
            keys.push_back(7);
            break;
        default:
            keys.push_back(i);
        }
    }
    if (order == Order::nearlySorted)
        for (int i = 0; i < elementCount / 100; ++i)
            std::swap(keys[random() % elementCount], keys[random() % elementCount]);
    if (order == Order::swappedNeighbours)
        for (int i = 0; i < elementCount / 100; ++i) {
            const size_t at = random() % (elementCount - 1);
            std::swap(keys[at], keys[at + 1]);
        }
    if (order == Order::fewFarAway)
        for (int i = 0; i < elementCount / 1000; ++i)
            std::swap(keys[random() % elementCount], keys[random() % elementCount]);
    std::vector<Ptr<Object>> elements;
    for (int key : keys)
        elements.push_back(new Keyed(key));
    return elements;
}

void linkedListSort(benchmark::State& state, Order order) {
    const std::vector<Ptr<Object>> elements = makeElements(order);
    const Ptr<const Comparator> comparator = new ByKey;
    for (auto _ : state) {
        state.PauseTiming();
        Ptr<LinkedList> list = new LinkedList;
        for (const Ptr<Object>& element : elements)
            list->addLast(element);
        state.ResumeTiming();
        list->sort(comparator);
        benchmark::DoNotOptimize(list->getHead());
        state.PauseTiming();
        list = nullptr;
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(linkedListSort, shuffled, Order::shuffled)
    ->Name("LinkedListSort/ours")
    ->Unit(benchmark::kMillisecond);

// The same comparator, called the same way, through std::list's merge sort.
void stdListSort(benchmark::State& state, Order order) {
    const std::vector<Ptr<Object>> elements = makeElements(order);
    const Ptr<const Comparator> comparator = new ByKey;
    for (auto _ : state) {
        state.PauseTiming();
        std::list<Ptr<Object>> list(elements.begin(), elements.end());
        state.ResumeTiming();
        list.sort([&](const Ptr<Object>& a, const Ptr<Object>& b) { return comparator->compare(a, b) < 0; });
        benchmark::DoNotOptimize(&list.front());
        state.PauseTiming();
        list.clear();
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(stdListSort, shuffled, Order::shuffled)
    ->Name("LinkedListSort/std::list::sort")
    ->Unit(benchmark::kMillisecond);

// std::list::sort with a direct key comparison: the floor set by the standard library.
void stdListSortDirect(benchmark::State& state) {
    const std::vector<Ptr<Object>> elements = makeElements(Order::shuffled);
    for (auto _ : state) {
        state.PauseTiming();
        std::list<Ptr<Object>> list(elements.begin(), elements.end());
        state.ResumeTiming();
        list.sort([](const Ptr<Object>& a, const Ptr<Object>& b) {
            return static_cast<const Keyed*>(a.get())->key < static_cast<const Keyed*>(b.get())->key;
        });
        benchmark::DoNotOptimize(&list.front());
        state.PauseTiming();
        list.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(stdListSortDirect)
    ->Name("LinkedListSort/std::list::sort+direct-compare")
    ->Unit(benchmark::kMillisecond);

// Registered last, so that the shuffled cases run in the same allocator state as without them.
BENCHMARK_CAPTURE(linkedListSort, ascending, Order::ascending)
    ->Name("LinkedListSortAscending/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stdListSort, ascending, Order::ascending)
    ->Name("LinkedListSortAscending/std::list::sort")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(linkedListSort, descending, Order::descending)
    ->Name("LinkedListSortDescending/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stdListSort, descending, Order::descending)
    ->Name("LinkedListSortDescending/std::list::sort")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(linkedListSort, nearlySorted, Order::nearlySorted)
    ->Name("LinkedListSortNearlySorted/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stdListSort, nearlySorted, Order::nearlySorted)
    ->Name("LinkedListSortNearlySorted/std::list::sort")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(linkedListSort, swappedNeighbours, Order::swappedNeighbours)
    ->Name("LinkedListSortSwappedNeighbours/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stdListSort, swappedNeighbours, Order::swappedNeighbours)
    ->Name("LinkedListSortSwappedNeighbours/std::list::sort")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(linkedListSort, fewFarAway, Order::fewFarAway)
    ->Name("LinkedListSortFewFarAway/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stdListSort, fewFarAway, Order::fewFarAway)
    ->Name("LinkedListSortFewFarAway/std::list::sort")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(linkedListSort, equalKeys, Order::equalKeys)
    ->Name("LinkedListSortEqualKeys/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stdListSort, equalKeys, Order::equalKeys)
    ->Name("LinkedListSortEqualKeys/std::list::sort")
    ->Unit(benchmark::kMillisecond);

} // namespace
