// Preloaded (LD_PRELOAD) into the monitor by the stop command's tests: the
// process's first flock waits (SeamPause.h), so that the test can change the
// world between the steps before the lock probe and the probe itself.
#include "SeamPause.h"

#include <dlfcn.h>
#include <sys/file.h>

namespace {

using Flock = int (*)(int, int);

} // namespace

extern "C" int flock(int descriptor, int operation) noexcept {
    static Flock real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    static bool paused = false;
    if (!paused) {
        paused = true;
        seamPause::pauseUntilResumed();
    }
    return real(descriptor, operation);
}
