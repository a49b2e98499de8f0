// WallClockShim.h: the wall clock of a process, moved by what its includer says.
//
// Defines clock_gettime, gettimeofday and time, which the program's calls reach before the
// system library's (as a preloaded library, or inside the executable itself): the realtime
// clocks read the system's time plus wallClockOffsetSeconds(that time), while every other
// clock is left alone. Include it in exactly one source file of a binary, which defines
// wallClockOffsetSeconds; it must be safe to call from any thread.
#pragma once

#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

// What the wall clock adds to the system's at realSeconds.
long long wallClockOffsetSeconds(long long realSeconds);

namespace wallClockShim {

using ClockGettime = int (*)(clockid_t, timespec*);

inline ClockGettime realClockGettime() {
    static ClockGettime real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
    return real;
}

} // namespace wallClockShim

extern "C" int clock_gettime(clockid_t clock, timespec* now) noexcept {
    int result = wallClockShim::realClockGettime()(clock, now);
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE))
        now->tv_sec += static_cast<time_t>(wallClockOffsetSeconds(now->tv_sec));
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
