#include "lang/Monitor.h"

#include "lang/Assert.h"
#include "lang/Thread.h"
#include "lang/Throwable.h"
#include "util/MonotonicDeadline.h"
#include "util/WaitingTime.h"

void Monitor::wait() {
    wait(WaitingTime());
}

Monitor::Synchronizer::~Synchronizer() = default;

Mutex* Monitor::getMutex() const {
    Mutex* mutex = _mutex.load(std::memory_order_acquire);
    if (mutex != nullptr)
        return mutex;
    // Concurrent first callers race to install theirs; each loser deletes its own.
    Mutex* created = new Mutex();
    if (_mutex.compare_exchange_strong(mutex, created, std::memory_order_acq_rel, std::memory_order_acquire))
        return created;
    // Another thread installed its mutex first; mutex now holds that one.
    delete created;
    return mutex;
}

// A tryLock that succeeds at depth 1 found the mutex free; above 1 the caller held it already.
Monitor::Ownership Monitor::ownership() const {
    Mutex* mutex = getMutex();
    if (!mutex->tryLock())
        return Ownership::OtherThread;
    int depth = mutex->getLockCountL();
    mutex->unlock();
    return depth > 1 ? Ownership::Caller : Ownership::None;
}

void Monitor::requireOwnership() const {
    if (ownership() != Ownership::Caller)
        throw IllegalMonitorStateException();
}

// The list is appended at the tail and woken from the head, so threads wake in the order in
// which they began to wait. It is short and walked only by the monitor's holder, so it keeps no
// tail pointer; a null _nextWaiting marks both the last waiting thread and a thread not waiting.
void Monitor::linkThread(Thread* t) {
    ASSERT_AT(46, t->_nextWaiting == 0);
    Thread** link = &_firstWaiting;
    while (*link != nullptr)
        link = &(*link)->_nextWaiting;
    *link = t;
}

// Unlinks t if this list holds it. A thread waits on one monitor at a time, so a thread that is
// not on this list is left alone: its link may belong to another monitor's list.
bool Monitor::removeWaiting(Thread* t) {
    for (Thread** link = &_firstWaiting; *link != nullptr; link = &(*link)->_nextWaiting) {
        if (*link == t) {
            *link = t->_nextWaiting;
            t->_nextWaiting = nullptr;
            return true;
        }
    }
    return false;
}

bool Monitor::ownedByCurrentThread() const {
    return ownership() == Ownership::Caller;
}

bool Monitor::owned() const {
    return ownership() != Ownership::None;
}

void Monitor::wait(long msec) {
    if (msec < 0)
        throw IllegalArgumentException(CString("Negative timeout specified"));
    waitUntil(msec == 0 ? MonotonicDeadline::never() : MonotonicDeadline(msec));
}

// After a time-out or an interruption t is still on the list; after a notification it is not.
bool Monitor::reacquire(Mutex& mutex, Thread* t, int depth) {
    mutex.lock();
    bool notified = !removeWaiting(t);
    while (mutex.getLockCountL() < depth)
        mutex.lock();
    return notified;
}

void Monitor::wait(const WaitingTime& time) {
    waitUntil(time);
}

template <typename Deadline> void Monitor::waitUntil(const Deadline& deadline) {
    requireOwnership();
    // Only a thread with a Thread object can wait: it sleeps and is woken through that object.
    Thread* t = Thread::getCurrentThread();
    ASSERT_AT(93, t != 0);
    linkThread(t);
    Mutex& mutex = *getMutex();
    int depth = mutex.getLockCountL();
    for (int level = 0; level < depth; level++)
        mutex.unlock();
    // A notification is complete, resume() included, once its notifier lets the monitor go. If
    // the suspension ended otherwise (a time-out, an interruption), its resume is spent here
    // rather than ending the thread's next wait at once.
    try {
        t->suspend(deadline);
    } catch (...) {
        // A notification that found this thread must not die with it: it goes to the next waiter.
        if (reacquire(mutex, t, depth)) {
            t->forgetResume();
            wakeFirst();
        }
        throw;
    }
    if (reacquire(mutex, t, depth))
        t->forgetResume();
}

void Monitor::unlinkThread(Thread* t) {
    removeWaiting(t);
}

void Monitor::wakeFirst() {
    if (Thread* t = _firstWaiting) {
        _firstWaiting = t->_nextWaiting;
        t->_nextWaiting = nullptr;
        t->resume();
    }
}

void Monitor::notify() {
    requireOwnership();
    wakeFirst();
}

void Monitor::notifyAll() {
    requireOwnership();
    while (_firstWaiting != nullptr)
        wakeFirst();
}

Monitor::Synchronizer::Synchronizer(const Monitor& monitor) : _guard(*monitor.getMutex()) {}

void Monitor::Synchronizer::lock() {
    _guard.lock();
}

void Monitor::Synchronizer::unlock() {
    _guard.unlock();
}
