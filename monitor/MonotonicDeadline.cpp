/*
 * Stores the end as an absolute monotonic time in milliseconds, so each query subtracts a fresh
 * clock reading and repeated waits share one limit.
 */
#include "MonotonicDeadline.h"

#include <time.h>

#include <algorithm>
#include <climits>

MonotonicDeadline::MonotonicDeadline(long long milliseconds) : _end(now() + std::max(0LL, milliseconds)) {}

int MonotonicDeadline::millisecondsLeft() const {
    return static_cast<int>(std::clamp(_end - now(), 0LL, static_cast<long long>(INT_MAX)));
}

long long MonotonicDeadline::now() {
    timespec clock;
    clock_gettime(CLOCK_MONOTONIC, &clock);
    return clock.tv_sec * 1000LL + clock.tv_nsec / 1000000;
}
