/*
 * Fills gaps among descriptors 0 to 2 and marks the higher ones to close at execv. Marking goes
 * from one system call to a walk of the open descriptors and then of all numbers below the limit,
 * each tried only when the one before fails; both walks share one helper.
 */
#include "CloseOnExec.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace {

void setCloseOnExec(int descriptor) {
    int flags = fcntl(descriptor, F_GETFD);
    // A number that is not open gives -1 and is skipped, which the walk by limit relies on.
    if (flags >= 0 && !(flags & FD_CLOEXEC))
        fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
}

bool markListedDescriptors() {
    DIR* directory = opendir("/proc/self/fd");
    if (!directory)
        return false;
    // The listing includes the descriptor it is read through; closedir closes that one, so it
    // needs no mark.
    int own = dirfd(directory);
    while (dirent* entry = readdir(directory)) {
        int descriptor = atoi(entry->d_name);
        if (entry->d_name[0] != '.' && descriptor > 2 && descriptor != own)
            setCloseOnExec(descriptor);
    }
    closedir(directory);
    return true;
}

} // namespace

void openStandardDescriptors() {
    // open() takes the lowest free number, so going up fills each gap in turn.
    for (int descriptor = 0; descriptor <= 2; descriptor++)
        if (fcntl(descriptor, F_GETFD) < 0 && open("/dev/null", O_RDWR) < 0)
            return;
}

void markDescriptorsCloseOnExec() {
    if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    if (markListedDescriptors())
        return;
    markDescriptorsCloseOnExecByLimit();
}

void markDescriptorsCloseOnExecByLimit() {
    long limit = sysconf(_SC_OPEN_MAX);
    for (long descriptor = 3; descriptor < limit; descriptor++)
        setCloseOnExec(static_cast<int>(descriptor));
}
