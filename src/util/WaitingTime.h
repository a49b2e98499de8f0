// WaitingTime: the deadline of a blocking operation, indefinite or fixed on the realtime clock.
//
// A plain value, computed once when a wait starts and passed down by reference,
// so that a wait woken and resumed several times still ends at the moment fixed
// at its start. Nothing changes it afterwards: any number of threads may read
// one object at once.
#pragma once

#include "lang/String.h"

#include <sys/time.h>
#include <time.h>

class WaitingTime {
public:
    // Indefinite: waits for ever.
    WaitingTime() : _definite(false), _expiration{0, 0} {}
    // Definite, ending msec milliseconds from now on the realtime clock
    // (gettimeofday). A negative count throws AssertionError.
    WaitingTime(int msec);

    static WaitingTime indefinite() { return WaitingTime(); }

    bool isDefinite() const { return _definite; }
    // The deadline as seconds and nanoseconds, for pthread_cond_timedwait.
    // Throws IllegalStateException for an indefinite time.
    struct timespec asTimespec() const;
    // Milliseconds until the deadline, 0 once it has passed, never negative.
    // Throws IllegalStateException for an indefinite time.
    int timeLeft() const;
    // "indefinite", or timeLeft() in decimal.
    String timeLeftAsString() const;
    // False for an indefinite time; otherwise whether timeLeft() is 0.
    bool expired() const;

private:
    bool _definite;
    struct timeval _expiration; // meaningless unless _definite; tv_usec always below 1000000
};
