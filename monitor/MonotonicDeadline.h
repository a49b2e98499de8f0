// A deadline of the monitor's own waits on CLOCK_MONOTONIC, which a step of
// the wall clock (a machine that boots at 1970 and is then set by NTP) does
// not move. A wait that is woken early waits only what is left. A plain value.
#pragma once

class MonotonicDeadline {
public:
    // Ends milliseconds from now; zero or less is expired at once.
    explicit MonotonicDeadline(long long milliseconds);

    // Milliseconds until the deadline, 0 once it has passed; clamped to the
    // range of an int, so it fits a poll or socket time-out.
    int millisecondsLeft() const;
    bool expired() const { return millisecondsLeft() == 0; }

    // Milliseconds on CLOCK_MONOTONIC since an unspecified start.
    static long long now();

private:
    long long _end;
};
