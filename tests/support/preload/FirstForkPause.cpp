// Preloaded (LD_PRELOAD) into the monitor by the stop command's tests: the
// process's first fork waits (SeamPause.h), so that a start holds its
// supervisor lock while the lock file still names the previous supervisor,
// for as long as the test needs. The processes forked later inherit the
// flag that the pause is over.
#include "SeamPause.h"

#include <dlfcn.h>
#include <sys/types.h>

namespace {

using Fork = pid_t (*)();

} // namespace

extern "C" pid_t fork() noexcept {
    static Fork real = reinterpret_cast<Fork>(dlsym(RTLD_NEXT, "fork"));
    static bool paused = false;
    if (!paused) {
        paused = true;
        seamPause::pauseUntilResumed();
    }
    return real();
}
