// Mutex: a recursive POSIX mutex that knows how deep its holder holds it.
//
// A Mutex owns its pthread mutex; Mutex::Guard holds one for the length of a block.
// Any thread may lock; only the holder may unlock, read getLockCountL() or change the
// depth. Every failed POSIX call throws Mutex::MutexRuntimeException, whose text is
// built inside the exception without the heap, and leaves the call's error in errno.
#pragma once

#include <pthread.h>

#include "lang/TerminationHandler.h"
#include "lang/Throwable.h"
#include "lib/status.h"

class CondVar;

class Mutex {
public:
    class MutexRuntimeException;
    class Guard;

    Mutex();
    virtual ~Mutex();

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Blocks until the calling thread holds the mutex, one level deeper.
    void lock() const {
        if (int result = pthread_mutex_lock(&_mutex))
            fail("mutex lock failure", result);
        _lockCount++;
    }

    // Takes the mutex one level deeper if that needs no waiting; false if another thread holds it.
    bool tryLock() const;

    // Gives up one level; an AssertionError (and the mutex untouched) when it is not held.
    void unlock() const {
        if (_lockCount <= 0)
            refuseUnlock();
        _lockCount--;
        if (int result = pthread_mutex_unlock(&_mutex)) {
            _lockCount++;
            fail("mutex unlock failure", result);
        }
    }

    // The depth at which the calling thread holds the mutex; meaningless to any other thread.
    int getLockCountL() const { return _lockCount; }

private:
    // Leaves result in errno and throws MutexRuntimeException for the operation.
    [[noreturn]] static void fail(const char* operation, int result);
    // The AssertionError of an unlock without a hold.
    [[noreturn]] void refuseUnlock() const;

    friend class CondVar; // waits on _mutex and keeps _lockCount right across the wait

    mutable pthread_mutex_t _mutex;
    mutable int _lockCount; // changed only by the holder, between acquiring and releasing _mutex
};

// The error of a failed mutex call. Its text, "Mutex error: " + operation + ", status = " + the
// error number in decimal, lives in the exception itself, so making one never allocates.
class Mutex::MutexRuntimeException : public RuntimeException {
public:
    MutexRuntimeException(const char* text, Status status);

    const char* what() const noexcept override;
    String getMessage() const override;
    String toString() const override;

private:
    char _text[256];
};

// Holds a Mutex from construction to destruction, or until unlock(). A failing unlock in the
// destructor ends the process through die().
class Mutex::Guard {
public:
    explicit Guard(const Mutex& mutex) : _mutex(&mutex), _locked(false) {
        mutex.lock();
        _locked = true;
    }

    ~Guard() {
        if (!_locked)
            return;
        try {
            _mutex->unlock();
        } catch (const std::exception& e) {
            die(e);
        }
    }

    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    // Takes the mutex again after unlock(); does nothing while the guard holds it.
    void lock() {
        if (_locked)
            return;
        _mutex->lock();
        _locked = true;
    }

    // Gives the mutex up before the end of the block; does nothing when already given up.
    void unlock() {
        if (!_locked)
            return;
        _mutex->unlock();
        _locked = false;
    }

private:
    const Mutex* _mutex;
    bool _locked;
};
