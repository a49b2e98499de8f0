// Monitor: a lazily created recursive Mutex plus wait, notify and notifyAll, carried by every Object.
//
// The monitor owns its mutex. Waiting threads queue in the monitor itself, oldest first, linked
// through their Thread objects, and each is woken through its own Thread; wait, notify and
// notifyAll need the caller to hold the monitor's mutex. So only a thread with a Thread object
// can wait: one the library started, or one that called Thread::ensureReadyForMultipleThreads().
// A wait on the main thread before that call, or on a std::thread or a pthread of the
// program's own, fails the assertion "`t != 0' false at src/lang/Monitor:93"; run waiting code
// on a library Thread, or call ensureReadyForMultipleThreads() on the main thread first. Lock
// order: a monitor's mutex is taken before any thread's own mutex, never after it.
#pragma once

#include <atomic>

#include "lang/Mutex.h"

class MonotonicDeadline;
class Thread;
class WaitingTime;

class Monitor {
public:
    class Synchronizer;

    Monitor() noexcept : _firstWaiting(nullptr), _mutex(nullptr) {}
    virtual ~Monitor() { delete _mutex.load(std::memory_order_acquire); }

    // A copy is a new monitor: no mutex and no waiting threads.
    Monitor(const Monitor&) noexcept : Monitor() {}
    Monitor& operator=(const Monitor&) noexcept { return *this; }

    // Waits without limit until notified or interrupted.
    virtual void wait();

    // Waits up to msec milliseconds, 0 meaning without limit; IllegalArgumentException when negative.
    // The length is measured on the monotonic clock: setting the wall clock does not change it.
    virtual void wait(long msec);

    // Releases the monitor completely, whatever the caller's depth, sleeps until notified, the
    // deadline or an interruption, and takes it back at the old depth. InterruptedException when
    // interrupted, with the monitor held again; IllegalMonitorStateException when not held.
    virtual void wait(const WaitingTime& time);

    // The monitor's mutex, created on first use.
    Mutex* getMutex() const;

    // True if the calling thread holds the monitor's mutex.
    bool ownedByCurrentThread() const;

    // True if any thread holds the monitor's mutex.
    bool owned() const;

    // Wakes the longest-waiting thread, if any; IllegalMonitorStateException when not held.
    void notify();

    // Wakes every waiting thread, oldest first; IllegalMonitorStateException when not held.
    void notifyAll();

    // Appends t to the waiting list; t must not be waiting anywhere. Needs the monitor held.
    void linkThread(Thread* t);

    // Removes t from the waiting list if it is there. Needs the monitor held.
    void unlinkThread(Thread* t);

private:
    enum class Ownership { None, Caller, OtherThread };

    // The body of every wait, with either kind of deadline.
    template <typename Deadline> void waitUntil(const Deadline& deadline);
    Ownership ownership() const;
    void requireOwnership() const;
    // Takes the monitor back at depth after a suspension; true if t had been notified.
    bool reacquire(Mutex& mutex, Thread* t, int depth);
    bool removeWaiting(Thread* t);
    void wakeFirst();

    Thread* _firstWaiting; // read and changed only by the holder of the monitor's mutex
    mutable std::atomic<Mutex*> _mutex;
};

// Holds a monitor's mutex from construction to destruction, or until unlock(). A failing unlock
// in the destructor ends the process through die().
class Monitor::Synchronizer {
public:
    explicit Synchronizer(const Monitor& monitor);
    ~Synchronizer();

    Synchronizer(const Synchronizer&) = delete;
    Synchronizer& operator=(const Synchronizer&) = delete;

    // Takes the mutex again after unlock(); does nothing while the guard holds it.
    void lock();

    // Gives the mutex up before the end of the block; does nothing when already given up.
    void unlock();

private:
    Mutex::Guard _guard;
};
