// Drives two DLists with operations read from the input (link after or before any item or
// null, unlink, appendFrom either way, including a list onto itself) and compares both lists,
// walked forwards and backwards, with a std::list model after every step. Only the
// documented assertion failures may be thrown, and they must leave the list unchanged.
#include "util/DList.h"

#include "lang/Throwable.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <vector>

namespace {

constexpr int itemCount = 16;

struct Node : Item {
    int id = 0;
    int list = -1; // which list holds it, -1 for none
};

[[noreturn]] void fail(const char* what, int listIndex) {
    fprintf(stderr, "list %d: %s\n", listIndex, what);
    abort();
}

void check(const DList& list, const std::list<int>& model, int listIndex) {
    if (list.getCount() != static_cast<int>(model.size()))
        fail("count differs", listIndex);
    if ((list.getHead() == nullptr) != model.empty() || (list.getTail() == nullptr) != model.empty())
        fail("head or tail wrong for the count", listIndex);
    auto expected = model.begin();
    const Item* previous = nullptr;
    for (const Item* item = list.getHead(); item; item = item->getNext(), ++expected) {
        if (expected == model.end() || static_cast<const Node*>(item)->id != *expected)
            fail("forward walk differs", listIndex);
        if (item->getPrevious() != previous)
            fail("previous link broken", listIndex);
        previous = item;
    }
    if (expected != model.end() || previous != list.getTail())
        fail("forward walk ends early or not at the tail", listIndex);
    auto back = model.rbegin();
    for (const Item* item = list.getTail(); item; item = item->getPrevious(), ++back) {
        if (back == model.rend() || static_cast<const Node*>(item)->id != *back)
            fail("backward walk differs", listIndex);
    }
    if (back != model.rend())
        fail("backward walk ends early", listIndex);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Node> nodes(itemCount);
    for (int i = 0; i < itemCount; i++)
        nodes[i].id = i;
    DList lists[2];
    std::list<int> models[2];

    for (size_t position = 0; position + 2 < size; position += 3) {
        const int operation = data[position] % 5;
        const int listIndex = data[position] / 5 % 2;
        DList& list = lists[listIndex];
        std::list<int>& model = models[listIndex];
        Node& item = nodes[data[position + 1] % itemCount];
        // The anchor: an item of this list, or null when the byte says so.
        const int anchorByte = data[position + 2];
        Node* anchor = nullptr;
        if (anchorByte % 4 != 0 && !model.empty())
            anchor = &nodes[*std::next(model.begin(), anchorByte % model.size())];

        if (operation <= 1 && item.list != -1)
            continue; // an item is in at most one list
        if (operation == 2 && !model.empty() && item.list != listIndex)
            continue; // unlink needs an item of this list
        // The refusals the list must make, by AssertionError, leaving everything as it was.
        const bool refused = (operation <= 1 && !anchor && !model.empty()) ||
                             (operation == 2 && model.empty()) || operation == 4;
        try {
            if (operation == 0)
                list.linkAfter(anchor, &item);
            else if (operation == 1)
                list.linkBefore(anchor, &item);
            else if (operation == 2)
                list.unlink(&item);
            else if (operation == 3)
                list.appendFrom(lists[1 - listIndex]);
            else
                list.appendFrom(list);
        } catch (const AssertionError&) {
            if (!refused)
                fail("AssertionError on a valid operation", listIndex);
            check(lists[0], models[0], 0);
            check(lists[1], models[1], 1);
            continue;
        }
        if (refused)
            fail("invalid operation accepted", listIndex);
        if (operation <= 1) {
            auto at = anchor ? std::find(model.begin(), model.end(), anchor->id) : model.begin();
            if (anchor && operation == 0)
                ++at;
            model.insert(at, item.id);
            item.list = listIndex;
        } else if (operation == 2) {
            model.remove(item.id);
            item.list = -1;
        } else {
            for (int id : models[1 - listIndex])
                nodes[id].list = listIndex;
            model.splice(model.end(), models[1 - listIndex]);
        }
        check(lists[0], models[0], 0);
        check(lists[1], models[1], 1);
    }
    return 0;
}
