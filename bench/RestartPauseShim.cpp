// Preloaded (LD_PRELOAD) into the dynamically linked twin of the monitor by bench/soak, never
// into a program that is shipped: the supervisor's restart pause, an absolute sleep on
// CLOCK_MONOTONIC that ends seconds ahead, passes at once, so that a crash loop of days runs in
// minutes. Sleeps that end within a second (the startup wait's polls) are left alone. The shim
// takes LD_PRELOAD out of the environment as it is loaded: the supervisor forked later keeps it,
// the daemons it executes run without it.
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

namespace {

using ClockNanosleep = int (*)(clockid_t, int, const timespec*, timespec*);

// A pause that ends further ahead than this passes at once.
constexpr time_t longestRealSleepSeconds = 1;

__attribute__((constructor)) void keepTheShimFromTheDaemons() {
    unsetenv("LD_PRELOAD");
}

} // namespace

extern "C" int clock_nanosleep(clockid_t clock, int flags, const timespec* request,
                               timespec* remain) noexcept {
    static const ClockNanosleep real = reinterpret_cast<ClockNanosleep>(dlsym(RTLD_NEXT, "clock_nanosleep"));
    if (clock == CLOCK_MONOTONIC && (flags & TIMER_ABSTIME) != 0) {
        timespec now;
        if (clock_gettime(CLOCK_MONOTONIC, &now) == 0 &&
            request->tv_sec - now.tv_sec > longestRealSleepSeconds)
            return 0;
    }
    return real(clock, flags, request, remain);
}
