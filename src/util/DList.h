// Item and DList: the intrusive doubly linked list at the bottom of the library's containers.
//
// An Item carries its own link fields, so linking and unlinking never allocate.
// A DList never creates or deletes an item, and destroying it leaves the items
// still linked untouched: whoever made the items owns them. A list has no lock
// of its own; its owner guards it.
#pragma once

// A node of a DList or of an RBTree. The same four fields serve both: a list
// uses the two links as previous and next, a tree uses all four as color,
// parent, left and right child. An item is therefore in at most one container
// at a time. The destructor is virtual so that an owner can delete a derived
// item through an Item pointer.
class Item {
public:
    Item() = default;
    // A copy is a new, unlinked node: links describe a place in a container,
    // and two items cannot hold the same place.
    Item(const Item&) {}
    // Assignment leaves this item's own links, and so its place, as they are.
    Item& operator=(const Item&) { return *this; }
    virtual ~Item();

    // The neighbours in a DList: null at the head and at the tail.
    Item* getPrevious() const { return _previous; }
    Item* getNext() const { return _next; }

    // Starts fetching the two links into the cache, for a walk that reaches this item soon.
    // Heap blocks are only 16-byte aligned, so the links, and a derived item's first field
    // right behind them, may lie in the cache line after the item's start.
    void prefetchLinks() const {
        __builtin_prefetch(&_previous);
        __builtin_prefetch(&_next);
    }

    int _color = 0;            // RBTree only: 1 red, 0 black
    Item* _parent = nullptr;   // RBTree only
    Item* _previous = nullptr; // DList: previous item; RBTree: left child
    Item* _next = nullptr;     // DList: next item; RBTree: right child
};

class DList {
public:
    DList() = default;
    DList(const DList&) = delete;
    DList& operator=(const DList&) = delete;
    // Leaves the items still linked as they are.
    ~DList() = default;

    Item* getHead() const { return _head; }
    Item* getTail() const { return _tail; }
    int getCount() const { return _count; }

    // Whether item is reached by walking from the head; linear time.
    bool isItemInList(const Item* item) const;
    // Inserts item right after itemInList; linkAfter(getTail(), item) appends.
    // On an empty list item becomes the only element, whatever itemInList is;
    // a null itemInList on a non-empty list throws AssertionError. Never
    // allocates; constant time.
    void linkAfter(const Item* itemInList, Item* item);
    // Inserts item right before itemInList; linkBefore(getHead(), item)
    // prepends. Empty lists and null as for linkAfter.
    void linkBefore(const Item* itemInList, Item* item);
    // Removes item, which must be in this list; an empty list throws
    // AssertionError. The item's own links are left as they were. Never
    // deletes; constant time.
    void unlink(Item* item);
    // Moves every item of src, in order, to the end of this list and leaves
    // src empty. src must not be this list (AssertionError). Constant time.
    void appendFrom(DList& src);

private:
    bool linkIntoEmptyList(const Item* itemInList, Item* item);

    Item* _head = nullptr; // first item, null when empty
    Item* _tail = nullptr; // last item, null when empty; keeps appending O(1)
    int _count = 0;        // number of linked items; keeps getCount() O(1)
};
