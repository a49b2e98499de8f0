// RBTree: an intrusive red-black tree of Item nodes, ordered by the caller, who
// walks down with a SearchIterator comparing its own data and links the new
// item at the free place reached; the tree has no key and no comparison.
// It never allocates; clear() and the destructor delete the items unless
// setDeleteItems(false) was called. A tree has no lock; its owner guards it.
#pragma once

#include "lang/String.h"
#include "util/DList.h"

class RBTree {
public:
    // A place in the tree during one descent: the link that holds the current
    // item, and that item's parent. An iterator serves for one insertion.
    class SearchIterator {
    public:
        // The item at the current place, the tree's nil item if the place is free.
        Item* getItem() const { return *_ptrInTree; }
        bool isNil() const { return *_ptrInTree == _nil; }
        // Moves to the left (right) child's place; NoSuchElementException "No
        // such element" when the current place is free.
        void goLeft() { descend(&Item::_previous); }
        void goRight() { descend(&Item::_next); }

    private:
        friend class RBTree;
        SearchIterator(Item* nil, Item** root) : _nil(nil), _parent(nil), _ptrInTree(root) {}
        SearchIterator(Item* nil, Item* parent, Item** link) : _nil(nil), _parent(parent), _ptrInTree(link) {}
        void descend(Item* Item::*link) {
            if (isNil())
                throwNoSuchElement();
            _parent = *_ptrInTree;
            _ptrInTree = &(_parent->*link);
            // Each level of a large tree misses the cache: both children of the item reached
            // are fetched while the caller compares with it, so the next level is on its way.
            const Item* reached = *_ptrInTree;
            reached->_previous->prefetchLinks();
            reached->_next->prefetchLinks();
        }
        [[noreturn]] static void throwNoSuchElement();

        Item* _nil;
        Item* _parent;     // parent of the current place; the nil item at the root
        Item** _ptrInTree; // the link holding the current item; null once used
    };

    RBTree();
    RBTree(const RBTree&) = delete;
    RBTree& operator=(const RBTree&) = delete;
    // As clear().
    virtual ~RBTree();

    // An iterator at the root's place.
    SearchIterator searchIterator() const { return SearchIterator(_nil, const_cast<Item**>(&_root)); }
    // An iterator at the free place right after item in order (right before it): item's right
    // (left) link when free, else the left (right) link of the first item of that subtree. It is
    // the place a descent reaches for a new item that sorts between item and its neighbour, so a
    // caller that knows the neighbours links there without comparing on the way down.
    SearchIterator searchIteratorAfter(const Item* item) const;
    SearchIterator searchIteratorBefore(const Item* item) const;
    // Inserts item at the iterator's free place and rebalances. AssertionError
    // when the place holds an item or the iterator was used already. Never
    // allocates; logarithmic time.
    void link(Item* item, SearchIterator& it);
    // Removes item, which must be in the tree. An item with two children is
    // replaced by its successor item itself, so every item keeps its identity.
    // The removed item's links are left as they were; nothing is deleted.
    void unlink(Item* item);

    // Leftmost (rightmost) item of a subtree; nil for the nil item.
    Item* minimum(const Item* subtree) const;
    Item* maximum(const Item* subtree) const;
    // The next (previous) item in order; nil after the last (before the first).
    Item* successor(const Item* item) const;
    Item* predecessor(const Item* item) const;
    // Whether an in-order walk reaches item; linear time, meant for checks.
    bool isItemInTree(const Item* item) const;

    int size() const { return _count; }
    Item* getRoot() const { return _root; }
    // The sentinel that stands for every empty child and the root's parent.
    Item* getNil() const { return _nil; }

    void setDeleteItems(bool deleteItems) { _deleteItems = deleteItems; }
    // Deletes every item if items are deleted, else forgets them with their
    // links unchanged; the tree is empty afterwards.
    void clear();
    // Deletes the items of subtree, children before their parent, through the
    // virtual destructor. AssertionError when items are not deleted.
    void clearSubtree(Item* subtree);

    // "-" for nil, else "(" left "," fn(context, item) "," right ")".
    String dbgDump(String (*fn)(void*, const Item*), void* context, const Item* subtree) const;

    // The rotations of the fix-ups: the right (left) child takes the item's place.
    void rotateLeft(Item* x);
    void rotateRight(Item* y);

private:
    // Makes replacement take over the link that holds item (its parent's child
    // link, or the root).
    void replaceInParent(const Item* item, Item* replacement);
    // searchIteratorAfter() with outward the right link and inward the left, and the mirror.
    SearchIterator searchIteratorBeside(const Item* item, Item* Item::*outward, Item* Item::*inward) const;
    void insertFixUp(Item* item);
    void unlinkFixUp(Item* x);
    void deleteSubtree(Item* subtree);
    void dumpInto(String& text, String (*fn)(void*, const Item*), void* context, const Item* subtree) const;

    Item _sentinel; // black; its children point to itself
    bool _deleteItems;
    int _count;  // number of linked items; keeps size() O(1)
    Item* _nil;  // &_sentinel
    Item* _root; // _nil when empty
};
