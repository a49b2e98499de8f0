#include "util/MonotonicDeadline.h"

#include <algorithm>
#include <climits>

namespace {

// The latest end: its nanoseconds on the clock fill a signed 64-bit count, as the kernel's own
// times do (about 292 years), so that the time left is always a difference of two such counts.
constexpr struct timespec LatestEnd = {LLONG_MAX / 1000000000LL, LLONG_MAX % 1000000000LL};

long long nanosecondsOf(const struct timespec& time) {
    return time.tv_sec * 1000000000LL + time.tv_nsec;
}

} // namespace

MonotonicDeadline::MonotonicDeadline(long long milliseconds) : _unlimited(false) {
    clock_gettime(CLOCK_MONOTONIC, &_end);
    long long span = std::max(0LL, milliseconds);
    // A span that would reach past the latest end (the carry of the nanoseconds included) ends there.
    if (span / 1000 + 1 >= LatestEnd.tv_sec - _end.tv_sec) {
        _end = LatestEnd;
        return;
    }
    long long nanoseconds = _end.tv_nsec + span % 1000 * 1000000LL;
    _end.tv_sec += static_cast<time_t>(span / 1000 + nanoseconds / 1000000000LL);
    _end.tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
}

int MonotonicDeadline::millisecondsLeft() const {
    if (_unlimited)
        return -1;
    struct timespec current;
    clock_gettime(CLOCK_MONOTONIC, &current);
    long long left = nanosecondsOf(_end) - nanosecondsOf(current);
    if (left <= 0)
        return 0;
    return static_cast<int>(std::min<long long>(left / 1000000 + (left % 1000000 != 0), INT_MAX));
}

long long MonotonicDeadline::now() {
    struct timespec current;
    clock_gettime(CLOCK_MONOTONIC, &current);
    return current.tv_sec * 1000LL + current.tv_nsec / 1000000;
}
