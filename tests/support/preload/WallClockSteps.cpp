// Preloaded (LD_PRELOAD) into the monitor by the startup wait's tests: the
// wall clock of the process starts on 2 January 1970, as on a machine that
// has not been set yet, and is then stepped forty days forward and forty days
// back in turns, every 400 ms of real time. CLOCK_MONOTONIC is left alone.
#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

namespace {

using ClockGettime = int (*)(clockid_t, timespec*);

ClockGettime realClockGettime() {
    static ClockGettime real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
    return real;
}

long long monotonicMs() {
    timespec now;
    realClockGettime()(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// What this process's wall clock adds to the real one at realSeconds.
long long offsetSeconds(long long realSeconds) {
    const long long day = 86400;
    static const long long firstCallMs = monotonicMs();
    long long phase = (monotonicMs() - firstCallMs) / 400;
    if (phase == 0)
        return day - realSeconds;
    return phase % 2 ? 40 * day : -40 * day;
}

bool isWallClock(clockid_t clock) {
    return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE;
}

} // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* now) noexcept {
    int result = realClockGettime()(clock, now);
    if (result == 0 && isWallClock(clock))
        now->tv_sec += offsetSeconds(now->tv_sec);
    return result;
}

extern "C" int gettimeofday(timeval* now, void*) noexcept {
    timespec wall;
    clock_gettime(CLOCK_REALTIME, &wall);
    now->tv_sec = wall.tv_sec;
    now->tv_usec = wall.tv_nsec / 1000;
    return 0;
}

extern "C" time_t time(time_t* now) noexcept {
    timespec wall;
    clock_gettime(CLOCK_REALTIME, &wall);
    if (now)
        *now = wall.tv_sec;
    return wall.tv_sec;
}
