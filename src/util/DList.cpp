#include "util/DList.h"

#include "lang/Assert.h"

// Defined here so that the virtual table has one home.
Item::~Item() = default;

// Every check names the list and its three fields, so that a report of a
// broken list shows at once whether it was empty, and which items it held.
#define DLIST_DETAILS "this=0x%P, _head=0x%P, _tail=0x%P, _count=%d"
#define DLIST_STATE this, _head, _tail, _count

bool DList::isItemInList(const Item* item) const {
    for (const Item* current = _head; current; current = current->_next) {
        if (current == item)
            return true;
    }
    return false;
}

// The part both link operations share: the check of the anchor, and the empty list, where
// the anchor does not matter. Returns whether item was linked here.
bool DList::linkIntoEmptyList(const Item* itemInList, Item* item) {
    ASSERT(itemInList != 0 || _count == 0, DLIST_DETAILS " itemInList=0x%P", DLIST_STATE, itemInList);
    if (_head)
        return false;
    item->_previous = nullptr;
    item->_next = nullptr;
    _head = item;
    _tail = item;
    _count++;
    return true;
}

void DList::linkAfter(const Item* itemInList, Item* item) {
    if (linkIntoEmptyList(itemInList, item))
        return;
    // The list hands out its items as non-const pointers; taking the anchor as const only
    // lets callers pass what they hold.
    Item* before = const_cast<Item*>(itemInList);
    item->_previous = before;
    item->_next = before->_next;
    if (before->_next)
        before->_next->_previous = item;
    else
        _tail = item;
    before->_next = item;
    _count++;
}

void DList::linkBefore(const Item* itemInList, Item* item) {
    if (linkIntoEmptyList(itemInList, item))
        return;
    Item* after = const_cast<Item*>(itemInList);
    item->_next = after;
    item->_previous = after->_previous;
    if (after->_previous)
        after->_previous->_next = item;
    else
        _head = item;
    after->_previous = item;
    _count++;
}

void DList::unlink(Item* item) {
    ASSERT(_count > 0, DLIST_DETAILS, DLIST_STATE);
    if (item->_previous)
        item->_previous->_next = item->_next;
    else
        _head = item->_next;
    if (item->_next)
        item->_next->_previous = item->_previous;
    else
        _tail = item->_previous;
    _count--;
}

void DList::appendFrom(DList& src) {
    ASSERT(this != &src, DLIST_DETAILS, DLIST_STATE);
    if (!src._head)
        return;
    // A tail without a head, or a head or a count without a tail, means this
    // list is corrupt; splicing onto it would lose src's items.
    if (_tail) {
        ASSERT(_head, DLIST_DETAILS, DLIST_STATE);
        _tail->_next = src._head;
        src._head->_previous = _tail;
    } else {
        ASSERT(!_head, DLIST_DETAILS, DLIST_STATE);
        ASSERT(!_count, DLIST_DETAILS, DLIST_STATE);
        _head = src._head;
    }
    _tail = src._tail;
    _count += src._count;
    src._head = nullptr;
    src._tail = nullptr;
    src._count = 0;
}
