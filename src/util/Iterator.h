// Iterator and ListIterator: forward walks over a collection, handed around as Ptrs.
//
// An iterator is an Object; whoever made it usually keeps its collection alive through
// it. While an iterator is in use its collection is changed only through that iterator.
// An iterator is used by one thread at a time.
#pragma once

#include "lang/Object.h"

template <typename T> class Iterator : public Object {
public:
    // True while next() has an element to return.
    virtual bool hasNext() const = 0;
    // The next element; NoSuchElementException "No such element" at the end.
    virtual T next() = 0;
    // Removes the element that next() returned last. This default throws
    // UnsupportedOperationException "remove unsupported".
    virtual void remove();
};

// An iterator over a list that can also insert and replace at its place.
class ListIterator : public Iterator<Ptr<Object>> {
public:
    // Inserts o before the element next() would return (at the end when there is none),
    // so that next() does not return it; there is no current element afterwards.
    virtual void add(Ptr<Object> o) = 0;
    // Replaces the element next() returned last; there is no current element afterwards.
    // IllegalStateException "no current element" when there is none.
    virtual void set(Ptr<Object> o) = 0;

    bool hasNext() const override = 0;
    Ptr<Object> next() override = 0;
    // IllegalStateException "no current element" when next() has not returned one since the
    // last change.
    void remove() override = 0;
};

// Defined out of line so that only Iterator.cpp needs the exception tree.
[[noreturn]] void throwRemoveUnsupported();

template <typename T> void Iterator<T>::remove() {
    throwRemoveUnsupported();
}
