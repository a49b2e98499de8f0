// Preloaded (LD_PRELOAD) into the monitor by the stop command's tests: the
// process's first flock waits, so that the test can change the world between
// the steps before the lock probe and the probe itself. The wait is announced
// by creating /run/seam-paused and ends once /run/seam-resume exists, or
// after ten seconds.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

namespace {

using Flock = int (*)(int, int);

void pauseUntilResumed() {
    const int announced = open("/run/seam-paused", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (announced >= 0)
        close(announced);
    const timespec step{0, 10 * 1000 * 1000};
    for (int waited = 0; waited < 1000 && access("/run/seam-resume", F_OK) != 0; ++waited)
        nanosleep(&step, nullptr);
}

} // namespace

extern "C" int flock(int descriptor, int operation) noexcept {
    static Flock real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    static bool paused = false;
    if (!paused) {
        paused = true;
        pauseUntilResumed();
    }
    return real(descriptor, operation);
}
