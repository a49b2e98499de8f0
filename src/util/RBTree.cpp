#include "util/RBTree.h"

#include <cstdint>

#include "lang/Assert.h"
#include "lang/String.h"
#include "lang/Throwable.h"

namespace {

constexpr int red = 1;
constexpr int black = 0;

// The low 32 bits of a pointer, as the tree's reports show a slot's content.
unsigned low32(const void* p) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

} // namespace

// The tree's state in the details of its checks; each check fits on one line, so that its line is
// the same with every compiler.
#define TREE_STATE_FORMAT "this=0x%P, _root=0x%P, _nil=0x%P, _count=0x%X"
// Expands to member names, so it works only inside RBTree's own methods; the order must match the
// format above.
#define TREE_STATE this, _root, _nil, _count

void RBTree::SearchIterator::throwNoSuchElement() {
    throw NoSuchElementException("No such element");
}

RBTree::RBTree() : _deleteItems(true), _count(0), _nil(&_sentinel), _root(&_sentinel) {
    // Black, so the fix-ups can read the colour of a missing uncle or nephew without a test.
    _sentinel._color = black;
    _sentinel._parent = _nil;
    _sentinel._previous = _nil;
    _sentinel._next = _nil;
}

RBTree::~RBTree() {
    clear();
}

void RBTree::link(Item* item, SearchIterator& it) {
    Item** ptrInTree = it._ptrInTree;
    // A used iterator points nowhere; linking through it again would write anywhere.
    ASSERT(ptrInTree, TREE_STATE_FORMAT, TREE_STATE);
    // Linking over an occupied place would cut off the whole subtree hanging there.
    ASSERT(*ptrInTree == _nil, TREE_STATE_FORMAT ", *ptrInTree=0x%08X", TREE_STATE, low32(*ptrInTree));
    // A red item leaves the number of blacks on every path unchanged; only a red parent above it
    // can now break a rule.
    item->_color = red;
    item->_parent = it._parent;
    item->_previous = _nil;
    item->_next = _nil;
    *ptrInTree = item;
    it._parent = nullptr;
    it._ptrInTree = nullptr;
    insertFixUp(item);
    _count++;
}

void RBTree::insertFixUp(Item* item) {
    // A red parent is never the root, which is black between calls, so the grandparent is a real
    // item.
    while (item != _root && item->_parent->_color == red) {
        Item* parent = item->_parent;
        Item* grandparent = parent->_parent;
        bool parentIsLeft = parent == grandparent->_previous;
        Item* uncle = parentIsLeft ? grandparent->_next : grandparent->_previous;
        if (uncle->_color == red) {
            // The grandparent's black moves down to both its children. Path counts stay equal, but
            // the grandparent, now red, may clash with its own parent two levels up.
            parent->_color = black;
            uncle->_color = black;
            grandparent->_color = red;
            item = grandparent;
            continue;
        }
        // An inner child is first turned into an outer one. With 30 above 10 and 20 new at 10's
        // right, rotating 10 left gives 30, 20, 10 in a line; the rotation below then puts 20 on
        // top of 10 and 30.
        if (item == (parentIsLeft ? parent->_next : parent->_previous)) {
            item = parent;
            parentIsLeft ? rotateLeft(item) : rotateRight(item);
            parent = item->_parent;
        }
        parent->_color = black;
        grandparent->_color = red;
        parentIsLeft ? rotateRight(grandparent) : rotateLeft(grandparent);
    }
    // Recolouring may have reached the root; blackening it adds one to all paths alike.
    _root->_color = black;
}

// Changes only the downward link and finds it through item->_parent, so callers must not overwrite
// that field first.
void RBTree::replaceInParent(const Item* item, Item* replacement) {
    Item* parent = item->_parent;
    if (parent == _nil)
        _root = replacement;
    else if (item == parent->_previous)
        parent->_previous = replacement;
    else
        parent->_next = replacement;
}

void RBTree::unlink(Item* item) {
    // y is the item whose place disappears: item itself if it lacks a child, else its successor,
    // which has no left child. Either way at most one child, x, has to move up.
    Item* y = item->_previous == _nil || item->_next == _nil ? item : minimum(item->_next);
    Item* x = y->_previous != _nil ? y->_previous : y->_next;
    // Also for the sentinel: the fix-up climbs from x through its parent.
    x->_parent = y->_parent;
    replaceInParent(y, x);
    // Read before y takes over item's colour: the black count suffers where y was, not where it
    // goes.
    int removedColor = y->_color;
    if (y != item) {
        // The successor item itself moves into item's place; no data is copied.
        replaceInParent(item, y);
        y->_parent = item->_parent;
        y->_previous = item->_previous;
        y->_next = item->_next;
        y->_previous->_parent = y;
        // If y was item's direct right child, this link now holds x, and x's parent must become y
        // instead of the departing item, even when x is the sentinel.
        y->_next->_parent = y;
        y->_color = item->_color;
    }
    if (removedColor == black)
        unlinkFixUp(x);
    _count--;
}

// On entry, paths through x are one black short. A red x is simply painted black; otherwise the
// shortage is moved up or settled by rotations.
void RBTree::unlinkFixUp(Item* x) {
    while (x != _root && x->_color == black) {
        Item* parent = x->_parent;
        // Unambiguous even if x is the sentinel: a black item left this side, so the other side
        // still holds a real item.
        bool xIsLeft = x == parent->_previous;
        // Rotations "towards x" go left when x is a left child.
        auto rotateTowardsX = [&](Item* at) { xIsLeft ? rotateLeft(at) : rotateRight(at); };
        auto rotateAwayFromX = [&](Item* at) { xIsLeft ? rotateRight(at) : rotateLeft(at); };
        // Reads the link anew at each call, since a rotation changes which item is the sibling.
        auto sibling = [&] { return xIsLeft ? parent->_next : parent->_previous; };
        Item* w = sibling();
        // A red sibling has black children, one of which becomes the new sibling, so the cases
        // below can rely on a black w.
        if (w->_color == red) {
            w->_color = black;
            parent->_color = red;
            rotateTowardsX(parent);
            w = sibling();
        }
        Item* nearChild = xIsLeft ? w->_previous : w->_next;
        Item* farChild = xIsLeft ? w->_next : w->_previous;
        if (nearChild->_color == black && farChild->_color == black) {
            // The sibling's side gives up one black too, so both sides agree and the shortage
            // passes to the parent.
            w->_color = red;
            x = parent;
            continue;
        }
        // Moves the red nephew to the far side, where the last rotation needs it.
        if (farChild->_color == black) {
            nearChild->_color = black;
            w->_color = red;
            rotateAwayFromX(w);
            w = sibling();
            farChild = xIsLeft ? w->_next : w->_previous;
        }
        // Say x is left of black 20, with black 30 on the right and red 40 beyond. Afterwards
        // black 30 stands above black 20 and 40: paths through x gain the missing black, the
        // others still count two.
        w->_color = parent->_color;
        parent->_color = black;
        farChild->_color = black;
        rotateTowardsX(parent);
        // Nothing is short any more; this ends the loop.
        x = _root;
    }
    x->_color = black;
}

void RBTree::rotateLeft(Item* x) {
    Item* y = x->_next;
    ASSERT(y, TREE_STATE_FORMAT ", , x=0x%P", TREE_STATE, x);
    x->_next = y->_previous;
    // The sentinel's parent must stay untouched here, because unlinkFixUp() may be climbing from
    // it.
    if (y->_previous != _nil)
        y->_previous->_parent = x;
    y->_parent = x->_parent;
    // Needs x's old parent, so x->_parent changes only afterwards. Order is kept: with x 10, y 30
    // and 20 between them, 20 moves from 30's left to 10's right.
    replaceInParent(x, y);
    y->_previous = x;
    x->_parent = y;
}

void RBTree::rotateRight(Item* y) {
    Item* x = y->_previous;
    ASSERT(x, TREE_STATE_FORMAT ", , y=0x%P", TREE_STATE, y);
    y->_previous = x->_next;
    if (x->_next != _nil)
        x->_next->_parent = y;
    x->_parent = y->_parent;
    replaceInParent(y, x);
    x->_next = y;
    y->_parent = x;
}

RBTree::SearchIterator RBTree::searchIteratorAfter(const Item* item) const {
    return searchIteratorBeside(item, &Item::_next, &Item::_previous);
}

RBTree::SearchIterator RBTree::searchIteratorBefore(const Item* item) const {
    return searchIteratorBeside(item, &Item::_previous, &Item::_next);
}

RBTree::SearchIterator RBTree::searchIteratorBeside(const Item* item, Item* Item::*outward,
                                                    Item* Item::*inward) const {
    Item* parent = const_cast<Item*>(item);
    if (parent->*outward != _nil) {
        for (parent = parent->*outward; parent->*inward != _nil;)
            parent = parent->*inward;
        return SearchIterator(_nil, parent, &(parent->*inward));
    }
    return SearchIterator(_nil, parent, &(parent->*outward));
}

// The right children on the way down are the items an in-order walk reaches next, once each
// left subtree is done: fetching them now overlaps their cache misses with that work.
Item* RBTree::minimum(const Item* subtree) const {
    if (subtree != _nil) {
        subtree->_next->prefetchLinks();
        while (subtree->_previous != _nil) {
            subtree = subtree->_previous;
            subtree->_next->prefetchLinks();
        }
    }
    return const_cast<Item*>(subtree);
}

// The mirror of minimum(), for a walk backwards.
Item* RBTree::maximum(const Item* subtree) const {
    if (subtree != _nil) {
        subtree->_previous->prefetchLinks();
        while (subtree->_next != _nil) {
            subtree = subtree->_next;
            subtree->_previous->prefetchLinks();
        }
    }
    return const_cast<Item*>(subtree);
}

Item* RBTree::successor(const Item* item) const {
    if (item->_next != _nil)
        return minimum(item->_next);
    Item* parent = item->_parent;
    // Climbs while coming from a right child, as those parents were already passed. From 15, right
    // child of 10, which is left child of 20, it stops at 20.
    while (parent != _nil && item == parent->_next) {
        item = parent;
        parent = parent->_parent;
    }
    return parent;
}

Item* RBTree::predecessor(const Item* item) const {
    if (item->_previous != _nil)
        return maximum(item->_previous);
    Item* parent = item->_parent;
    while (parent != _nil && item == parent->_previous) {
        item = parent;
        parent = parent->_parent;
    }
    return parent;
}

bool RBTree::isItemInTree(const Item* item) const {
    // Compares addresses only and never reads item, so an unlinked item may be asked about.
    for (const Item* walk = minimum(_root); walk != _nil; walk = successor(walk))
        if (walk == item)
            return true;
    return false;
}

void RBTree::clear() {
    // The test comes first because clearSubtree() asserts when items are not deleted.
    if (_deleteItems)
        clearSubtree(_root);
    _count = 0;
    _root = _nil;
}

// Leaves the link to subtree and _count as they are; clear() resets both for the whole tree.
void RBTree::clearSubtree(Item* subtree) {
    ASSERT(_deleteItems, TREE_STATE_FORMAT ", _deleteItems=%d", TREE_STATE, _deleteItems);
    deleteSubtree(subtree);
}

void RBTree::deleteSubtree(Item* subtree) {
    // Recursion depth is the height, at most twice the logarithm of the count.
    if (subtree == _nil)
        return;
    // Both links are read before the item holding them is deleted.
    deleteSubtree(subtree->_previous);
    deleteSubtree(subtree->_next);
    delete subtree;
}

String RBTree::dbgDump(String (*fn)(void*, const Item*), void* context, const Item* subtree) const {
    String text;
    dumpInto(text, fn, context, subtree);
    return text;
}

// Appends to one shared String in key order: 2 with children 1 and 3 gives "((-,1,-),2,(-,3,-))"
// if fn returns the number.
void RBTree::dumpInto(String& text, String (*fn)(void*, const Item*), void* context,
                      const Item* subtree) const {
    if (subtree == _nil) {
        text.append('-');
        return;
    }
    text.append('(');
    dumpInto(text, fn, context, subtree->_previous);
    text.append(',');
    text.append(fn(context, subtree));
    text.append(',');
    dumpInto(text, fn, context, subtree->_next);
    text.append(')');
}
