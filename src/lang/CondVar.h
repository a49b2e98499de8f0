// CondVar: a POSIX condition variable bound to one Mutex, with waits bounded by a deadline.
//
// The CondVar does not own its Mutex, which must outlive it. Waiting, signalling and the
// condition the caller re-checks after a wait all happen with that mutex held exactly once.
// There is one waking operation, signal(), which wakes one waiter; there is no broadcast.
#pragma once

#include <pthread.h>

class Mutex;
class MonotonicDeadline;
class WaitingTime;

class CondVar {
public:
    explicit CondVar(Mutex& mutex);
    virtual ~CondVar();

    CondVar(const CondVar&) = delete;
    CondVar& operator=(const CondVar&) = delete;

    // Releases the mutex, sleeps until signalled or until the deadline, and takes the mutex back.
    // True means only that the thread woke (signalled, interrupted by a signal or spuriously);
    // false means the deadline passed. A deadline in the past returns false at once.
    bool wait(const WaitingTime& time);
    // The same until a deadline on CLOCK_MONOTONIC, for a caller that gave a length of time: a
    // step of the wall clock does not move it. never() waits without limit.
    bool wait(const MonotonicDeadline& deadline);

    // Wakes one waiting thread, if any.
    void signal();

private:
    // Runs one wait with the mutex's count handed over; definite: whether it can time out.
    template <typename Wait> bool waitWith(Wait wait, bool definite);

    Mutex* _mutex;
    pthread_cond_t _condition;
};
