#include "util/WaitingTime.h"

#include "lang/Assert.h"
#include "lang/Throwable.h"
#include <climits>
#include <sys/time.h>

// A deadline is an absolute moment on the realtime clock, as gettimeofday
// reports it, so that it can be handed to pthread_cond_timedwait, which
// measures against the same clock by default. It is fixed once, when the
// wait begins; every later question ("how long is left?") reads the clock
// again and compares.
//
// The clock is read through one helper, so that its one consistency check
// (microseconds below a full second) is made in one place for every caller,
// the constructor and timeLeft().
//
// All arithmetic on the two fields of a timeval is done in 64 bits: the
// seconds of the realtime clock already need more than 31 bits from 2038 on,
// and a difference of milliseconds must not overflow on the way.

namespace {

constexpr long microsecondsPerSecond = 1000000;

// Reads the realtime clock. A clock reporting a full second or more of
// microseconds is broken, and no deadline computed from it would be right.
struct timeval readClock() {
    struct timeval t;
    gettimeofday(&t, nullptr);
    ASSERT_AT(31, t.tv_usec < 1000000, "tv_usec=%d", static_cast<int>(t.tv_usec));
    return t;
}

} // namespace

WaitingTime::WaitingTime(int msec) : _definite(true) {
    ASSERT_AT(38, msec >= 0, "msec=%d", msec);
    struct timeval t = readClock();

    // Whole seconds and the rest as microseconds: msec mod 1000 adds at most
    // 999,000 microseconds to fewer than 1,000,000, so a single carry always
    // brings the field below a full second again.
    _expiration.tv_sec = t.tv_sec + msec / 1000;
    _expiration.tv_usec = t.tv_usec + (msec % 1000) * 1000;
    if (_expiration.tv_usec >= microsecondsPerSecond) {
        _expiration.tv_sec += 1;
        _expiration.tv_usec -= microsecondsPerSecond;
    }

    // The invariant every reader of the deadline relies on, timeLeft() and
    // the nanoseconds of asTimespec() among them; only a clock check that
    // let a broken reading through could break it.
    ASSERT_AT(54, _expiration.tv_usec < 1000000, "tv_usec=%d", static_cast<int>(_expiration.tv_usec));
}

// Microseconds become nanoseconds; the invariant on the field keeps them
// below a full second, as pthread_cond_timedwait requires (it refuses the
// wait with EINVAL otherwise).
struct timespec WaitingTime::asTimespec() const {
    if (!_definite)
        throw IllegalStateException(CString("asTimespec invoked for indefinite time"));
    struct timespec result;
    result.tv_sec = _expiration.tv_sec;
    result.tv_nsec = _expiration.tv_usec * 1000;
    return result;
}

String WaitingTime::timeLeftAsString() const {
    String text;
    if (!_definite)
        text.append("indefinite");
    else
        text.append(timeLeft());
    return text;
}

bool WaitingTime::expired() const {
    return _definite && timeLeft() == 0;
}

// The difference is taken in whole milliseconds: the seconds part exactly,
// the microseconds part truncated toward zero. A deadline more than about 24
// days away cannot be made from an int of milliseconds, but the clock may
// have been set back since (a machine that booted at 1970 and was then set):
// such a difference is clamped to the largest int rather than wrapped, and a
// moved clock is no broken program.
//
// A passed deadline gives 0, never a negative count: poll() would read
// a negative time-out as waiting for ever, and a wait that has run out
// must not turn into one that never ends.
int WaitingTime::timeLeft() const {
    if (!_definite)
        throw IllegalStateException(CString("timeLeft invoked for indefinite time"));
    struct timeval now = readClock();
    long long remaining = (static_cast<long long>(_expiration.tv_sec) - now.tv_sec) * 1000 +
                          (static_cast<long long>(_expiration.tv_usec) - now.tv_usec) / 1000;
    if (remaining > INT_MAX)
        return INT_MAX;
    return remaining < 0 ? 0 : static_cast<int>(remaining);
}
