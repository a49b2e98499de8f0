#include "SupervisorLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "lib/IOException.h"

int trySupervisorLock(const char* path) {
    int descriptor = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        throw IOException(String("Error opening ").append(path), Status(errno));
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0)
        return descriptor;
    int error = errno;
    close(descriptor);
    if (error == EWOULDBLOCK)
        return -1;
    throw IOException(String("Error opening (locking) ").append(path), Status(error));
}

int recordSupervisor(int lock, pid_t supervisor) {
    char text[24];
    int length = snprintf(text, sizeof text, "%d\n", static_cast<int>(supervisor));
    if (ftruncate(lock, 0) != 0)
        return errno;
    ssize_t written = pwrite(lock, text, length, 0);
    if (written == length)
        return 0;
    return written < 0 ? errno : ENOSPC;
}

const char* lockFileFault(const struct stat& status) {
    if (!S_ISREG(status.st_mode))
        return "not a regular file";
    if (status.st_nlink != 1)
        return "more than one link";
    if (status.st_uid != 0)
        return "not owned by root";
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return "open to group or others";
    return nullptr;
}
