// Sorts lists whose keys come from the input (one byte each, so that equal keys and long runs in
// order or in reverse are common) and holds the result to std::stable_sort of the same keys: the
// same elements in the same nodes, in the stable order. With the input's first byte as the count
// of comparisons after which the comparator throws, the list must still hold every node.
#include "util/LinkedList.h"

#include "lang/Throwable.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition)
        abort();
}

class Keyed : public Object {
public:
    Keyed(int sortKey, int listIndex) : key(sortKey), index(listIndex) {}
    int key;
    int index; // its place in the list before the sort
};

class ByKey : public Comparator {
public:
    explicit ByKey(long failAt) : _failAt(failAt) {}
    int compare(Ptr<Object> a, Ptr<Object> b) const override {
        if (++_calls == _failAt)
            throw IllegalStateException(CString("comparator gave up"));
        return static_cast<const Keyed*>(a.get())->key - static_cast<const Keyed*>(b.get())->key;
    }

private:
    long _failAt;
    mutable long _calls = 0;
};

std::vector<const Keyed*> elementsOf(const LinkedList& list) {
    std::vector<const Keyed*> elements;
    for (const Item* item = list.getHead(); item; item = item->getNext())
        elements.push_back(static_cast<const Keyed*>(static_cast<const LinkedList::ListItem*>(item)->_element.get()));
    return elements;
}

// A sort that the comparator lets finish.
void checkSorted(const uint8_t* keys, size_t count) {
    Ptr<LinkedList> list = new LinkedList;
    for (size_t i = 0; i < count; i++)
        list->addLast(new Keyed(keys[i], static_cast<int>(i)));
    std::vector<const Item*> nodes;
    for (const Item* item = list->getHead(); item; item = item->getNext())
        nodes.push_back(item);
    list->sort(new ByKey(-1));
    std::vector<int> expected(count);
    for (size_t i = 0; i < count; i++)
        expected[i] = static_cast<int>(i);
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) { return keys[a] < keys[b]; });
    const std::vector<const Keyed*> sorted = elementsOf(*list);
    check(sorted.size() == count && list->size() == static_cast<int>(count));
    for (size_t i = 0; i < count; i++)
        check(sorted[i]->index == expected[i]);
    // The nodes moved with their elements.
    for (const Item* item = list->getHead(); item; item = item->getNext()) {
        const Keyed* element = static_cast<const Keyed*>(static_cast<const LinkedList::ListItem*>(item)->_element.get());
        check(nodes[static_cast<size_t>(element->index)] == item);
    }
}

// A sort whose comparator throws at its failAt-th call: every element stays in the list.
void checkThrowing(const uint8_t* keys, size_t count, long failAt) {
    Ptr<LinkedList> list = new LinkedList;
    for (size_t i = 0; i < count; i++)
        list->addLast(new Keyed(keys[i], static_cast<int>(i)));
    try {
        list->sort(new ByKey(failAt));
    } catch (const IllegalStateException&) {
    }
    std::vector<const Keyed*> after = elementsOf(*list);
    check(after.size() == count && list->size() == static_cast<int>(count));
    std::vector<int> indexes;
    for (const Keyed* element : after)
        indexes.push_back(element->index);
    std::sort(indexes.begin(), indexes.end());
    for (size_t i = 0; i < count; i++)
        check(indexes[i] == static_cast<int>(i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 14)
        return 0;
    checkSorted(data + 1, size - 1);
    checkThrowing(data + 1, size - 1, 1 + data[0] * 4);
    return 0;
}
