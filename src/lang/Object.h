// Object: the reference-counted base of every shared heap object, with a weak holder and a monitor.
//
// An Object starts at count 0; hand a heap object to a Ptr at once, and the last Ptr to let go
// deletes it. An object that never gets a Ptr (a local, a member) is never deleted by the count,
// but one that any code hands to a Ptr must come from new: the last release deletes it through
// the heap, whose signature check ends the process for an object that new did not make. Thread::start()
// takes such a reference itself, so a Thread declared as a local aborts once its run() ends;
// make Object-derived classes with new and keep them behind a Ptr.
// Counting is safe from any thread (atomic once a second thread exists); the weak holder hands
// the object back, to code that must not keep it alive, for as long as its count is above 0.
// Counting is not async-signal-safe, as allocation is not: while one thread runs, a change of the
// count is a plain load and store, so a signal handler must never copy or drop a Ptr.
#pragma once

#include <sys/single_threaded.h>

#include <atomic>

#include "lang/Monitor.h"
#include "lang/Ptr.h"

class String;

// The root of what a Ptr may point to: supplies the virtual destructor the release calls.
class Pointee {
public:
    virtual ~Pointee() = default;
};

// The count follows the LLVM model (IntrusiveRefCntPtr): it starts at 0 and the first Ptr makes
// it 1. SerenityOS starts its count at 1 and has every creation site adopt that reference; here
// that would turn each "new" into two steps, and an object made as a local or a member (which
// no Ptr ever owns) would carry a count that nobody releases.
class Object : public Pointee, public Monitor {
public:
    class WeakPtrHolder;

    Object() noexcept : _referenceCount(0), _weakPtrHolder(nullptr) {}
    ~Object() override {
        if (_weakPtrHolder.load(std::memory_order_acquire) != nullptr)
            detachWeakPtrHolder();
    }

    // A copy is a new object: count 0, no holder, a monitor of its own.
    Object(const Object&) noexcept : Object() {}
    Object& operator=(const Object&) noexcept { return *this; }

    // Adds one counted reference.
    void incReference() const {
        const int count = _referenceCount.load(std::memory_order_relaxed);
        // The first reference needs no locked instruction either: an object not yet handed to a
        // Ptr is still its creator's alone, and no other thread holds a count to change.
        if (__libc_single_threaded || count == 0)
            _referenceCount.store(count + 1, std::memory_order_relaxed);
        else
            _referenceCount.fetch_add(1, std::memory_order_relaxed);
    }

    // Drops one counted reference, deleting the object when it was the last; an AssertionError
    // if there was none.
    void decReference() const {
        int previous;
        if (__libc_single_threaded) {
            previous = _referenceCount.load(std::memory_order_relaxed);
            _referenceCount.store(previous - 1, std::memory_order_relaxed);
        } else {
            // The only reference, on an object without a weak holder: no other thread can reach
            // the count, so the last release needs no locked instruction. The acquire load sees
            // the release of the thread that dropped the count to 1, as the exchange would.
            if (_referenceCount.load(std::memory_order_acquire) == 1 &&
                _weakPtrHolder.load(std::memory_order_acquire) == nullptr) {
                destroy();
                return;
            }
            previous = _referenceCount.fetch_sub(1, std::memory_order_acq_rel);
        }
        // The last reference to an object without a weak holder: nothing can revive it.
        if (previous == 1 && _weakPtrHolder.load(std::memory_order_acquire) == nullptr)
            destroy();
        else if (previous <= 1)
            releaseLast(previous);
    }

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
    // While glibc's __libc_single_threaded is set, the process has one thread and the count needs
    // no locked instruction; glibc clears the flag before it creates the second thread (through
    // Thread::start, std::thread or pthread_create alike), and never sets it again. The thread
    // creation orders every plain change before it against the atomic ones after it. This is the
    // test libstdc++'s shared_ptr makes.

    // Deletes this object through its virtual destructor.
    void destroy() const;
    // Clears the holder's pointer to this object and drops this object's reference on it.
    void detachWeakPtrHolder();
    // Adds a reference unless the count is 0: a count that has reached 0 never rises again.
    bool incReferenceIfAlive() const;
    // The release that took the count from previous to previous - 1, when that reached 0 or below.
    void releaseLast(int previous) const;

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
