// LinkedList: the library's list of object references, with iterators and a stable sort.
//
// The list is an Object and a DList: each element sits in a ListItem node that holds one
// reference, and the list owns its nodes, deleting them when it removes them. The objects
// themselves are shared, never copied. Not synchronised: callers that share a list lock
// its monitor; while an iterator is in use the list changes only through it.
#pragma once

#include "lang/Object.h"
#include "util/Array.h"
#include "util/Comparator.h"
#include "util/DList.h"
#include "util/Iterator.h"

class LinkedList : public Object, public DList {
public:
    class SimpleIterator;
    class SortTree;

    // The node of one element.
    class ListItem : public Item {
    public:
        explicit ListItem(Ptr<Object> element) : _element(std::move(element)) {}
        ListItem* getNextItem() const { return static_cast<ListItem*>(getNext()); }

        Ptr<Object> _element;
    };

    LinkedList() = default;
    // Deletes the nodes from the front; an Error from releasing an element ends the process
    // through die().
    ~LinkedList() override;

    int size() const { return getCount(); }

    // Each allocates one node; constant time.
    void addFirst(Ptr<Object> o);
    void addLast(Ptr<Object> o);

    // NoSuchElementException "No such element" on an empty list.
    Ptr<Object> getFirst() const;
    Ptr<Object> getLast() const;
    Ptr<Object> removeFirst();
    Ptr<Object> removeLast();

    // The element at index from the front; IndexOutOfBoundsException "Index out of bounds"
    // unless 0 <= index < size(). Walks from the nearer end.
    Ptr<Object> get(int index) const;

    // Whether some element e, from the front, has e->equals(o). A null element matches only a
    // null o.
    bool contains(Ptr<Object> o) const;
    // Removes the first element that contains() would find; false when there is none.
    bool remove(Ptr<Object> o);
    // Removes and deletes every node, from the front.
    void clear();

    // Appends the elements other holds now, in order, each in a new node; other is unchanged.
    // Appending a list to itself doubles it.
    void addAll(Ptr<LinkedList> other);
    // Moves all nodes of other to the end of this list in constant time; other becomes empty.
    // Moving a list into itself throws the AssertionError of DList::appendFrom.
    void moveAll(Ptr<LinkedList> other);

    // A new list with the same objects in the same order.
    Ptr<LinkedList> clone() const;
    // A new array of size() holding the elements in order.
    Ptr<Array<Ptr<Object>>> toArray() const;
    // A new iterator standing before the first element; it keeps this list alive.
    Ptr<ListIterator> iterator();

    // Sorts stably with c in n log n comparisons, moving nodes, never elements; a list already
    // in order, or in strictly descending order, takes n - 1, and one mostly in order, or mostly
    // in reverse, about one or two per element. Fewer than two elements: c is not
    // called. If c throws, every element stays in the list (those already
    // compared first, in their sorted order) and the exception passes on.
    void sort(Ptr<const Comparator> c);

private:
    ListItem* head() const { return static_cast<ListItem*>(getHead()); }
    ListItem* tail() const { return static_cast<ListItem*>(getTail()); }
    // The first node whose element matches o as contains() describes, or null.
    ListItem* find(const Ptr<Object>& o) const;
    // Unlinks node, deletes it and returns its element.
    Ptr<Object> take(ListItem* node);
    // Unlinks node, deletes it and releases its element.
    void destroy(ListItem* node);
};

class LinkedList::SimpleIterator : public ListIterator {
public:
    explicit SimpleIterator(Ptr<LinkedList> list)
        : _list(std::move(list)), _current(nullptr), _next(_list->head()) {}

    bool hasNext() const override { return _next != nullptr; }
    Ptr<Object> next() override;
    void remove() override;
    void add(Ptr<Object> o) override;
    void set(Ptr<Object> o) override;

private:
    Ptr<LinkedList> _list;
    ListItem* _current; // the node next() returned last, or null
    ListItem* _next;    // the node next() returns, or null at the end
};
