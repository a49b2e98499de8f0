// Preloaded (LD_PRELOAD) into the monitor by the stop and status commands'
// tests: the process's first flock waits (SeamPause.h), so that the test can
// change the world between the steps before the lock probe and the probe
// itself. With SEAM_FLOCK_HOLDS=1 in the environment the wait comes after the
// call instead, with whatever lock it took still held, so that the test sees
// what other processes meet while the command stands between that step and
// the next.
#include "SeamPause.h"

#include <dlfcn.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdlib>

namespace {

using Flock = int (*)(int, int);

} // namespace

extern "C" int flock(int descriptor, int operation) noexcept {
    static Flock real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    static bool paused = false;
    const char* holds = getenv("SEAM_FLOCK_HOLDS");
    const bool afterTheCall = holds && holds[0] == '1';
    const bool pausesNow = !paused;
    paused = true;
    if (pausesNow && !afterTheCall)
        seamPause::pauseUntilResumed();
    const int result = real(descriptor, operation);
    const int error = errno;
    if (pausesNow && afterTheCall)
        seamPause::pauseUntilResumed();
    errno = error;
    return result;
}
