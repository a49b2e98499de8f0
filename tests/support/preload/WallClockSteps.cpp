// Preloaded (LD_PRELOAD) into the monitor by the startup wait's tests: the
// wall clock of the process starts on 2 January 1970, as on a machine that
// has not been set yet, and is then stepped forty days forward and forty days
// back in turns, every 400 ms of real time. CLOCK_MONOTONIC is left alone.
#include "WallClockShim.h"

namespace {

long long monotonicMs() {
    timespec now;
    wallClockShim::realClockGettime()(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

} // namespace

long long wallClockOffsetSeconds(long long realSeconds) {
    const long long day = 86400;
    static const long long firstCallMs = monotonicMs();
    long long phase = (monotonicMs() - firstCallMs) / 400;
    if (phase == 0)
        return day - realSeconds;
    return phase % 2 ? 40 * day : -40 * day;
}
