#include "SupervisorLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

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
