/*
 * Needs nothing but the header to build both forms of WaitingTime and to hold the returned String.
 */
#include "util/WaitingTime.h"

void callEach() {
    const WaitingTime indefinite;
    const WaitingTime time(100);
    static_cast<void>(WaitingTime::indefinite().isDefinite() || indefinite.expired());
    static_cast<void>(time.asTimespec());
    static_cast<void>(time.timeLeft());
    const String left = time.timeLeftAsString();
}
