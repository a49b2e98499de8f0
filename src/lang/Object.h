// Object: the reference-counted base of every shared heap object, with a weak holder and a monitor.
//
// An Object starts at count 0 (the LLVM model: a new Ptr adds one, the last release deletes),
// so a new object needs no adopting call and one that never gets a Ptr (a local, a member) is
// never deleted by the count; hand a heap object to a Ptr at once. Counting is atomic and safe
// from any thread. The weak holder lets code that must not keep the object alive ask for it
// back; once the count has reached 0 the object is dead for good and the holder answers null.
#pragma once

#include <atomic>

#include "lang/Monitor.h"
#include "lang/Ptr.h"

class String;

// The root of what a Ptr may point to: supplies the virtual destructor the release calls.
class Pointee {
public:
    virtual ~Pointee() = default;
};

class Object : public Pointee, public Monitor {
public:
    class WeakPtrHolder;

    Object() noexcept : _referenceCount(0), _weakPtrHolder(nullptr) {}
    ~Object() override;

    // A copy is a new object: count 0, no holder, a monitor of its own.
    Object(const Object& other) noexcept : Object() {}
    Object& operator=(const Object&) noexcept { return *this; }

    // Adds one counted reference.
    void incReference() const { _referenceCount.fetch_add(1, std::memory_order_relaxed); }

    // Drops one counted reference, deleting the object when it was the last; an AssertionError
    // if there was none.
    void decReference() const;

    // The low 32 bits of the object's address.
    virtual int hashCode() const;

    // Identity: true when other points to this very object.
    virtual bool equals(const Ptr<Object>& other) const;

    // The demangled name of the dynamic type, as "Thread" or "Object::WeakPtrHolder".
    String getClassName() const;

    // This object's weak holder, created on first use; every call returns the same holder.
    Ptr<Object> getWeakPtrHolder();

    // The object of a holder from getWeakPtrHolder() while it is alive, else null. Null for a
    // null holder; std::bad_cast when holder is not a WeakPtrHolder.
    static Ptr<Object> getPtr(Ptr<Object> holder);

private:
    // Adds a reference unless the count is 0: a count that has reached 0 never rises again.
    bool incReferenceIfAlive() const;
    void destroy() const;

    mutable std::atomic<int> _referenceCount;
    std::atomic<WeakPtrHolder*> _weakPtrHolder; // changes only once, from null to its holder
};

// Stands in for an object that may die: the object owns one reference on it, and _object is
// cleared, under the holder's monitor mutex, before the object is deleted.
class Object::WeakPtrHolder : public Object {
public:
    explicit WeakPtrHolder(Object* object) noexcept : _object(object) {}
    ~WeakPtrHolder() override;

private:
    friend class Object;

    Object* _object; // read and changed only under this holder's monitor mutex
};
