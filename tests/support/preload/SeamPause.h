// SeamPause.h: the pause that the preloaded seams (FirstFlockPause.cpp,
// FirstForkPause.cpp) put before the call they hold back, so that a test can
// change the world at that step. The pause is announced by creating
// /run/seam-paused and ends once /run/seam-resume exists, or after ten
// seconds. Include it in the one source file of a seam; plain system calls
// only, for any process the seam is preloaded into.
#pragma once

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace seamPause {

inline void pauseUntilResumed() {
    const int announced = open("/run/seam-paused", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (announced >= 0)
        close(announced);
    const timespec step{0, 10 * 1000 * 1000};
    for (int waited = 0; waited < 1000 && access("/run/seam-resume", F_OK) != 0; ++waited)
        nanosleep(&step, nullptr);
}

} // namespace seamPause
