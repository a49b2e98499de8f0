#include "util/LinkedList.h"

#include "lang/String.h"
#include "lang/TerminationHandler.h"
#include "lang/Throwable.h"
#include "util/RBTree.h"

#include <algorithm>

namespace {

[[noreturn]] void throwNoSuchElement() {
    throw NoSuchElementException(CString("No such element"));
}

[[noreturn]] void throwNoCurrentElement() {
    throw IllegalStateException(CString("no current element"));
}

// Starts fetching what the comparator's Ptr copies touch, the count at the end of the Object
// part, and what a comparator reads first, the fields that follow it: the two may lie in
// different cache lines, and neither need lie in the object's first one.
void prefetchElement(const Ptr<Object>& element) {
    if (!element)
        return;
    const char* start = reinterpret_cast<const char*>(element.get());
    __builtin_prefetch(start + sizeof(Object) - 1);
    __builtin_prefetch(start + sizeof(Object));
}

// The sort takes the nodes off the list's front, one per insertion, and they may lie anywhere in
// memory: the node after the upcoming one, and the upcoming one's element, are fetched while a
// node is inserted.
void prefetchUpcoming(const LinkedList::ListItem* upcoming) {
    if (!upcoming)
        return;
    if (upcoming->_next)
        upcoming->_next->prefetchLinks();
    prefetchElement(upcoming->_element);
}

} // namespace

// The tree of one sort: it orders the list's nodes by the comparator and never deletes them.
class LinkedList::SortTree : public RBTree {
public:
    explicit SortTree(Ptr<const Comparator> comparator) : _comparator(std::move(comparator)) {
        setDeleteItems(false);
    }

    // Links node behind every node that compares equal to it, which keeps the sort stable. The
    // node linked last is tried first: in input that is mostly in order, or mostly in reverse,
    // most nodes sort right beside it, before the least or after the greatest, which one to
    // three comparisons show, where a descent takes one per level. The place is the one a
    // descent would reach. While the tries are paused the node at the front of list, which
    // follows node, is taken along in the same descent. If the comparator throws, a node taken
    // from list and not linked goes back to its front.
    void insert(ListItem* node, LinkedList& list) {
        if (_skipsLeft > 0) {
            --_skipsLeft;
        } else if (_last != getNil() && linkBesideLast(node)) {
            _missesInRow = 0;
            return;
        } else {
            noteMiss();
        }
        ListItem* next = list.head();
        if (next == nullptr || _skipsLeft == 0) {
            descend(node);
            return;
        }
        --_skipsLeft;
        list.unlink(next);
        prefetchUpcoming(list.head());
        try {
            descendPair(node, next);
        } catch (...) {
            // next is linked after the last comparison of the pair, so it is still out.
            list.linkBefore(list.getHead(), next);
            throw;
        }
    }

    // Links node at the rightmost place without asking the comparator: the caller knows that
    // no node of the tree compares greater than node, so insert() would take the same way.
    void insertGreatest(ListItem* node) {
        SearchIterator place = _greatest == getNil() ? searchIterator() : searchIteratorAfter(_greatest);
        linkBetween(node, place, _greatest, getNil());
    }

    // Puts the run at the front of list in ascending order and returns its length: a run in
    // order (no element before the one ahead of it) stays as it is, a run in strictly
    // descending order is turned around as it is found. Equal neighbours end a descending run,
    // so turning it around never reorders equal elements. If the comparator throws, the part
    // of the run found so far is in ascending order.
    int orderLeadingRun(LinkedList& list) const {
        ListItem* first = list.head();
        ListItem* node = first->getNextItem();
        int run = 1;
        if (_comparator->compare(node->_element, first->_element) < 0) {
            // The first node ends up last of the run: each smaller one moves to the front.
            do {
                list.unlink(node);
                list.linkBefore(list.getHead(), node);
                ++run;
                node = first->getNextItem();
            } while (node && _comparator->compare(node->_element, list.head()->_element) < 0);
            return run;
        }
        for (const ListItem* last = node; (node = node->getNextItem()) != nullptr; last = node) {
            if (_comparator->compare(node->_element, last->_element) < 0)
                break;
            ++run;
        }
        return run + 1;
    }

    // Links the nodes into list in order, before the node before (at the end for null), then
    // the tree forgets them. An explicit stack instead of successor(): no climb back through the
    // parents, and each right child is on its way while the left subtree before it is walked.
    // Each node is linked the moment the walk reaches it, while it is in the cache; its right
    // child, which the list's links then overwrite, is read first.
    void moveInOrder(LinkedList& list, ListItem* before) {
        Item* pending[maxHeight];
        int depth = 0;
        Item* item = getRoot();
        for (;;) {
            for (; item != getNil(); item = item->_previous) {
                item->_next->prefetchLinks();
                pending[depth++] = item;
            }
            if (depth == 0)
                break;
            ListItem* node = static_cast<ListItem*>(pending[--depth]);
            item = node->_next;
            if (before)
                list.linkBefore(before, node);
            else
                list.linkAfter(list.getTail(), node);
        }
        clear();
    }

private:
    // A red-black tree of n items is at most 2 log2(n + 1) high; n is below 2^31.
    static constexpr int maxHeight = 64;
    // Misses in a row after which the tries beside the last node pause.
    static constexpr int missesBeforePause = 3;
    // The longest pause, in insertions, as a power of two: shuffled input then pays about two
    // comparisons in 2^5 insertions for the tries.
    static constexpr int longestPauseShift = 5;

    bool before(const ListItem* a, const Item* b) const {
        return _comparator->compare(a->_element, static_cast<const ListItem*>(b)->_element) < 0;
    }

    // Links node beside the last node, or before the least or after the greatest, if it sorts
    // there; false, with nothing linked, if it sorts elsewhere.
    bool linkBesideLast(ListItem* node) {
        Item* const nil = getNil();
        if (before(node, _last)) {
            if (_lastPredecessor == nil || !before(node, _lastPredecessor)) {
                SearchIterator place = searchIteratorBefore(_last);
                linkBetween(node, place, _lastPredecessor, _last);
                return true;
            }
            // Before the last node's predecessor: the least is the one place left to try.
            if (_lastPredecessor != _least && !before(node, _least))
                return false;
            SearchIterator place = searchIteratorBefore(_least);
            linkBetween(node, place, nil, _least);
            return true;
        }
        if (_lastSuccessor == nil || before(node, _lastSuccessor)) {
            SearchIterator place = searchIteratorAfter(_last);
            linkBetween(node, place, _last, _lastSuccessor);
            return true;
        }
        // Past the last node's successor: the greatest is the one place left to try.
        if (_lastSuccessor != _greatest && before(node, _greatest))
            return false;
        SearchIterator place = searchIteratorAfter(_greatest);
        linkBetween(node, place, _greatest, nil);
        return true;
    }

    // Input out of order here: after a few misses in a row the tries pause, for twice as many
    // insertions after each further miss, up to the longest pause.
    void noteMiss() {
        if (++_missesInRow >= missesBeforePause)
            _skipsLeft = (1 << std::min(_missesInRow - missesBeforePause + 1, longestPauseShift)) - 1;
    }

    // Where a descent ends: the nearest nodes on either side of the way (the node where it last
    // went right precedes the new node in order, the one where it last went left follows it) and
    // the last step taken, whose free link is the place.
    struct Gap {
        Item* predecessor;
        Item* successor;
        bool wentLeft;
    };

    Gap gapAtRoot() const { return {getNil(), getNil(), false}; }

    // One level of a descent for node, at item: notes the step in gap and returns the child
    // taken. The descent misses the cache at every level, in the nodes and in their elements:
    // the children's nodes were fetched a level above, their elements and their own children
    // are fetched here, while the comparator works.
    Item* step(const ListItem* node, Item* item, Gap& gap) const {
        prefetchBelow(item->_previous);
        prefetchBelow(item->_next);
        gap.wentLeft = before(node, item);
        if (gap.wentLeft) {
            gap.successor = item;
            return item->_previous;
        }
        gap.predecessor = item;
        return item->_next;
    }

    // The free place of gap's last step, or the root's place when there was none. The iterator
    // beside a node finds it also after other nodes were linked into the gap's neighbourhood,
    // as long as the two stay neighbours in order.
    SearchIterator placeOf(const Gap& gap) const {
        if (gap.wentLeft)
            return searchIteratorBefore(gap.successor);
        if (gap.predecessor != getNil())
            return searchIteratorAfter(gap.predecessor);
        return searchIterator();
    }

    // Walks down from the root and links node where the walk ends.
    void descend(ListItem* node) {
        Gap gap = gapAtRoot();
        for (Item* item = getRoot(); item != getNil();)
            item = step(node, item, gap);
        SearchIterator place = placeOf(gap);
        linkBetween(node, place, gap.predecessor, gap.successor);
    }

    // Links first and then second, its follower in the list, through two walks down the tree as
    // it stands before either is linked, level by level side by side: each level of a large tree
    // waits for memory, and the two walks wait at the same time. Both are linked where a walk of
    // its own would have put them: once first is in, second's neighbours are still neighbours,
    // unless both walks ended between the same two nodes, where one comparison with first (which
    // stays ahead of second when they compare equal) tells the side.
    void descendPair(ListItem* first, ListItem* second) {
        Item* const nil = getNil();
        Gap firstGap = gapAtRoot();
        Gap secondGap = gapAtRoot();
        Item* firstItem = getRoot();
        Item* secondItem = firstItem;
        while (firstItem != nil && secondItem != nil) {
            firstItem = step(first, firstItem, firstGap);
            secondItem = step(second, secondItem, secondGap);
        }
        for (; firstItem != nil;)
            firstItem = step(first, firstItem, firstGap);
        for (; secondItem != nil;)
            secondItem = step(second, secondItem, secondGap);
        SearchIterator firstPlace = placeOf(firstGap);
        linkBetween(first, firstPlace, firstGap.predecessor, firstGap.successor);
        if (secondGap.predecessor == firstGap.predecessor && secondGap.successor == firstGap.successor) {
            secondGap.wentLeft = before(second, first);
            (secondGap.wentLeft ? secondGap.successor : secondGap.predecessor) = first;
        }
        SearchIterator secondPlace = placeOf(secondGap);
        linkBetween(second, secondPlace, secondGap.predecessor, secondGap.successor);
    }

    // Links node at place, which lies between predecessor and successor in order (nil past
    // either end), and keeps them as the neighbours of the node linked last.
    void linkBetween(ListItem* node, SearchIterator& place, Item* predecessor, Item* successor) {
        link(node, place);
        _last = node;
        _lastPredecessor = predecessor;
        _lastSuccessor = successor;
        if (predecessor == getNil())
            _least = node;
        if (successor == getNil())
            _greatest = node;
    }

    // The element and the children of child, the moment child's links are in: the fetches of
    // the next two levels go out without waiting for the comparison that picks the way. One line
    // of each child node, the one of its right link, which shares it with the element pointer
    // and, in three of four placements, with the left link; the walk issues eight prefetches a
    // level, and a second line for every node cost more than it saved.
    void prefetchBelow(const Item* child) const {
        if (child == getNil())
            return;
        prefetchElement(static_cast<const ListItem*>(child)->_element);
        __builtin_prefetch(&child->_previous->_next);
        __builtin_prefetch(&child->_next->_next);
    }

    Ptr<const Comparator> _comparator;
    Item* _last = getNil();            // the node linked last
    Item* _lastPredecessor = getNil(); // its neighbours in order: they keep the tries beside
    Item* _lastSuccessor = getNil();   //   it O(1); nil past either end
    Item* _least = getNil();           // keep linking before the least and after the
    Item* _greatest = getNil();        //   greatest O(1)
    int _missesInRow = 0;              // tries beside the last node that failed in a row
    int _skipsLeft = 0;                // insertions that descend before the next try
};

LinkedList::~LinkedList() {
    try {
        clear();
    } catch (const Error& e) {
        die(e);
    }
}

void LinkedList::addFirst(Ptr<Object> o) {
    linkBefore(getHead(), new ListItem(std::move(o)));
}

void LinkedList::addLast(Ptr<Object> o) {
    linkAfter(getTail(), new ListItem(std::move(o)));
}

Ptr<Object> LinkedList::getFirst() const {
    if (!head())
        throwNoSuchElement();
    return head()->_element;
}

Ptr<Object> LinkedList::getLast() const {
    if (!tail())
        throwNoSuchElement();
    return tail()->_element;
}

Ptr<Object> LinkedList::take(ListItem* node) {
    unlink(node);
    Ptr<Object> element = std::move(node->_element);
    delete node;
    return element;
}

void LinkedList::destroy(ListItem* node) {
    // Released by assignment rather than by a destructor, so that an exception from it can pass.
    take(node) = nullptr;
}

Ptr<Object> LinkedList::removeFirst() {
    if (!head())
        throwNoSuchElement();
    return take(head());
}

Ptr<Object> LinkedList::removeLast() {
    if (!tail())
        throwNoSuchElement();
    return take(tail());
}

Ptr<Object> LinkedList::get(int index) const {
    const int count = getCount();
    if (index < 0 || index >= count)
        throw IndexOutOfBoundsException();
    Item* node;
    if (index < count / 2) {
        node = getHead();
        for (int i = 0; i < index; ++i)
            node = node->getNext();
    } else {
        node = getTail();
        for (int i = count - 1; i > index; --i)
            node = node->getPrevious();
    }
    return static_cast<ListItem*>(node)->_element;
}

LinkedList::ListItem* LinkedList::find(const Ptr<Object>& o) const {
    for (ListItem* node = head(); node; node = node->getNextItem()) {
        const Ptr<Object>& element = node->_element;
        if (element ? element->equals(o) : !o)
            return node;
    }
    return nullptr;
}

bool LinkedList::contains(Ptr<Object> o) const {
    return find(o) != nullptr;
}

bool LinkedList::remove(Ptr<Object> o) {
    ListItem* node = find(o);
    if (!node)
        return false;
    destroy(node);
    return true;
}

void LinkedList::clear() {
    while (ListItem* node = head())
        destroy(node);
}

void LinkedList::addAll(Ptr<LinkedList> other) {
    // Counted first: appending a list to itself must stop at the nodes it had.
    ListItem* node = other->head();
    for (int i = other->size(); i > 0; --i, node = node->getNextItem())
        addLast(node->_element);
}

void LinkedList::moveAll(Ptr<LinkedList> other) {
    appendFrom(*other);
}

Ptr<LinkedList> LinkedList::clone() const {
    Ptr<LinkedList> copy = new LinkedList;
    for (ListItem* node = head(); node; node = node->getNextItem())
        copy->addLast(node->_element);
    return copy;
}

Ptr<Array<Ptr<Object>>> LinkedList::toArray() const {
    Ptr<Array<Ptr<Object>>> array = new Array<Ptr<Object>>(size());
    int i = 0;
    for (ListItem* node = head(); node; node = node->getNextItem())
        (*array)[i++] = node->_element;
    return array;
}

Ptr<ListIterator> LinkedList::iterator() {
    return new SimpleIterator(this);
}

void LinkedList::sort(Ptr<const Comparator> c) {
    const int count = getCount();
    if (count < 2)
        return;
    SortTree tree(std::move(c));
    // Input already in order, or in reverse order, is common and takes one comparison per node.
    int run = tree.orderLeadingRun(*this);
    if (run == count)
        return;
    try {
        // The run goes into the tree without comparisons, the rest through them.
        for (; run > 0; --run) {
            ListItem* node = head();
            unlink(node);
            tree.insertGreatest(node);
        }
        while (ListItem* node = head()) {
            unlink(node);
            prefetchUpcoming(head());
            const int linkedBefore = tree.size();
            try {
                tree.insert(node, *this);
            } catch (...) {
                // A node not linked into the tree goes back where it was.
                if (tree.size() == linkedBefore)
                    linkBefore(getHead(), node);
                throw;
            }
        }
    } catch (...) {
        // What the tree holds goes back in front of what the list still holds, sorted.
        tree.moveInOrder(*this, head());
        throw;
    }
    tree.moveInOrder(*this, nullptr);
}

Ptr<Object> LinkedList::SimpleIterator::next() {
    if (!_next)
        throwNoSuchElement();
    _current = _next;
    _next = _next->getNextItem();
    return _current->_element;
}

void LinkedList::SimpleIterator::remove() {
    if (!_current)
        throwNoCurrentElement();
    ListItem* node = _current;
    _current = nullptr;
    _list->destroy(node);
}

void LinkedList::SimpleIterator::add(Ptr<Object> o) {
    ListItem* node = new ListItem(std::move(o));
    if (_next)
        _list->linkBefore(_next, node);
    else
        _list->linkAfter(_list->getTail(), node);
    _current = nullptr;
}

void LinkedList::SimpleIterator::set(Ptr<Object> o) {
    if (!_current)
        throwNoCurrentElement();
    _current->_element = std::move(o);
    _current = nullptr;
}
