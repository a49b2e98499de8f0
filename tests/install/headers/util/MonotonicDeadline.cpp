#include "util/MonotonicDeadline.h"

void callEach() {
    const MonotonicDeadline deadline(100);
    const MonotonicDeadline never = MonotonicDeadline::never();
    static_cast<void>(deadline.millisecondsLeft());
    static_cast<void>(deadline.expired() || never.isDefinite());
    static_cast<void>(deadline.asTimespec());
    static_cast<void>(MonotonicDeadline::now());
}
