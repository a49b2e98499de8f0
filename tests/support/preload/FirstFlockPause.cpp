// Preloaded (LD_PRELOAD) into the monitor by the stop and status commands'
// tests: the process's first flock waits, so that the test can change the
// world between the steps before the lock probe and the probe itself. With
// SEAM_FLOCK_HOLDS=1 in the environment the wait comes after the call
// instead, with whatever lock it took still held, so that the test sees what
// other processes meet while the command stands between that step and the
// next. The wait is announced by creating /run/seam-paused and ends once
// /run/seam-resume exists, or after ten seconds.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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
    const char* holds = getenv("SEAM_FLOCK_HOLDS");
    const bool afterTheCall = holds && holds[0] == '1';
    const bool pausesNow = !paused;
    paused = true;
    if (pausesNow && !afterTheCall)
        pauseUntilResumed();
    const int result = real(descriptor, operation);
    const int error = errno;
    if (pausesNow && afterTheCall)
        pauseUntilResumed();
    errno = error;
    return result;
}
