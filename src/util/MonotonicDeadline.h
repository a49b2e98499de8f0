// MonotonicDeadline: the end of a wait on CLOCK_MONOTONIC, fixed when the wait begins.
//
// A step of the wall clock (a machine that boots at 1970 and is then set by NTP) does not
// move it, and a wait that a signal cuts short waits only for what is left. WaitingTime is
// the realtime counterpart that condition variables need. A plain value: any number of
// threads may read one object at once.
#pragma once

#include <time.h>

class MonotonicDeadline {
public:
    // Ends milliseconds from now; zero or less has passed at once. A span beyond about 292 years
    // ends then, the latest end the clock can count to: in practice never.
    explicit MonotonicDeadline(long long milliseconds);
    // A deadline that never passes.
    static MonotonicDeadline never() { return MonotonicDeadline(); }

    // Milliseconds until the deadline, rounded up so that a wait never ends early, clamped
    // to the range of an int so that it fits a poll time-out; 0 once it has passed, -1 for
    // a deadline that never passes.
    int millisecondsLeft() const;
    bool expired() const { return millisecondsLeft() == 0; }
    // False for never().
    bool isDefinite() const { return !_unlimited; }
    // The deadline itself, for clock_nanosleep with TIMER_ABSTIME. Meaningless for never().
    const struct timespec& asTimespec() const { return _end; }

    // Milliseconds on CLOCK_MONOTONIC since an unspecified start.
    static long long now();

private:
    MonotonicDeadline() : _unlimited(true), _end{0, 0} {}

    bool _unlimited;
    struct timespec _end;
};
