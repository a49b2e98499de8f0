/*
 * Failures go through one replaceable function pointer shared by the whole process, while
 * deadlines are absolute clock readings, turned into the time left when a wait needs it.
 */
#include "SandboxDetail.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sandboxdetail {

namespace {

void printFailure(const std::string& text) {
    fprintf(stderr, "sandbox: %s\n", text.c_str());
}

void (*failureHandler)(const std::string&) = printFailure;

} // namespace

long long nowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

int remainingMs(long long deadline) {
    long long left = deadline - nowMs();
    // A passed deadline gives 0, as poll takes a negative time-out for no limit at all.
    return left < 0 ? 0 : static_cast<int>(left);
}

// Call it before anything else can change errno.
std::string describeErrno(const std::string& what) {
    return what + ": " + strerror(errno);
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

void reportFailure(const std::string& text) {
    failureHandler(text);
}

void setFailureHandler(void (*handler)(const std::string& text)) {
    // Null brings back the line on stderr, so reportFailure can call the pointer unchecked.
    failureHandler = handler ? handler : printFailure;
}

} // namespace sandboxdetail
