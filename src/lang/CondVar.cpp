/*
 * Both wait overloads pass their timed pthread call as a lambda to waitWith, which runs it only
 * for a definite deadline and otherwise waits without limit. The result becomes true, false or an
 * exception. Failures leave the pthread code in errno and throw, except in the destructor, which
 * calls die because destructors are noexcept by default.
 */
#include "lang/CondVar.h"

#include <cerrno>

#include "lang/Assert.h"
#include "lang/Mutex.h"
#include "lang/TerminationHandler.h"
#include "lang/Throwable.h"
#include "util/MonotonicDeadline.h"
#include "util/WaitingTime.h"

CondVar::CondVar(Mutex& mutex) : _mutex(&mutex) {
    // Null attributes select CLOCK_REALTIME, the clock pthread_cond_timedwait measures its
    // deadline against.
    if (int result = pthread_cond_init(&_condition, nullptr)) {
        errno = result;
        throw RuntimeException::withStatus("condition variable init failure", result);
    }
}

CondVar::~CondVar() {
    if (int result = pthread_cond_destroy(&_condition)) {
        errno = result;
        die(RuntimeException::withStatus("event destroy failure", result));
    }
}

template <typename Wait> bool CondVar::waitWith(Wait wait, bool definite) {
    // The count is overwritten with 0 and then 1, so any other depth would be lost.
    ASSERT(_mutex->_lockCount == 1, "_lockCount=%d", _mutex->_lockCount);
    // While the mutex is released another thread may hold it; the count it sees must be its own
    // depth, so the waiter's level leaves with the mutex and comes back with it.
    _mutex->_lockCount = 0;
    int result = definite ? wait() : pthread_cond_wait(&_condition, &_mutex->_mutex);
    // The mutex is held again after a timeout too, so this precedes every exit.
    _mutex->_lockCount = 1;
    errno = result;
    if (result == 0 || result == EINTR)
        return true;
    // ETIMEDOUT from an unlimited wait counts as a failure and throws.
    if (result == ETIMEDOUT && definite)
        return false;
    throw RuntimeException::withStatus(
        definite ? "condition variable timed wait failure" : "condition variable wait failure", result);
}

bool CondVar::wait(const WaitingTime& time) {
    return waitWith(
        [&] {
            struct timespec deadline = time.asTimespec();
            return pthread_cond_timedwait(&_condition, &_mutex->_mutex, &deadline);
        },
        time.isDefinite());
}

bool CondVar::wait(const MonotonicDeadline& deadline) {
    return waitWith(
        [&] {
            return pthread_cond_clockwait(&_condition, &_mutex->_mutex, CLOCK_MONOTONIC,
                                          &deadline.asTimespec());
        },
        deadline.isDefinite());
}

void CondVar::signal() {
    if (int result = pthread_cond_signal(&_condition)) {
        errno = result;
        throw RuntimeException::withStatus("condition variable signal failure", result);
    }
}
