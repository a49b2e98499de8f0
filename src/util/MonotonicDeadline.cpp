/*
 * Fixes an end time on the monotonic clock once, then measures each remaining wait against it.
 */
#include "util/MonotonicDeadline.h"

#include <algorithm>
#include <climits>

MonotonicDeadline::MonotonicDeadline(long long milliseconds) : _unlimited(false) {
    clock_gettime(CLOCK_MONOTONIC, &_end);
    // The carry keeps tv_nsec below one second: 1500 ms from 0.7 s gives 1200000000 ns, stored as
    // 2 s and 200000000 ns.
    long long nanoseconds = _end.tv_nsec + std::max(0LL, milliseconds) % 1000 * 1000000LL;
    _end.tv_sec += static_cast<time_t>(std::max(0LL, milliseconds) / 1000 + nanoseconds / 1000000000LL);
    _end.tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
}

int MonotonicDeadline::millisecondsLeft() const {
    if (_unlimited)
        return -1;
    struct timespec current;
    clock_gettime(CLOCK_MONOTONIC, &current);
    long long left = (_end.tv_sec - current.tv_sec) * 1000000000LL + (_end.tv_nsec - current.tv_nsec);
    if (left <= 0)
        return 0;
    // A single nanosecond left still gives 1, so 0 means passed.
    return static_cast<int>(std::min<long long>((left + 999999) / 1000000, INT_MAX));
}

long long MonotonicDeadline::now() {
    struct timespec current;
    clock_gettime(CLOCK_MONOTONIC, &current);
    return current.tv_sec * 1000LL + current.tv_nsec / 1000000;
}
