#include "PidFileText.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

FILE* openPidFile(const char* path, struct stat& status) {
    int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    int error = 0;
    if (fstat(descriptor, &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        error = ENXIO;
    FILE* file = error ? nullptr : fdopen(descriptor, "r");
    if (!file) {
        error = error ? error : errno;
        close(descriptor);
        errno = error;
    }
    return file;
}

PidFileText readProcessId(FILE* file) {
    unsigned long long value = 0;
    const int scanned = fscanf(file, "%llu", &value);
    // fscanf answers EOF for a read error too; only a clean end of file
    // means the daemon has not written its id.
    if (ferror(file))
        return {PidFileText::ReadError, 0, errno};
    if (scanned == EOF)
        return {PidFileText::Empty, 0, 0};
    // Zero, or anything beyond pid_t, would name a process group or wrap
    // around to one.
    if (scanned != 1 || value == 0 || value > static_cast<unsigned long long>(INT_MAX))
        return {PidFileText::NotANumber, 0, 0};
    return {PidFileText::Number, static_cast<pid_t>(value), 0};
}
