// Private helper of the files and sockets code: repeats a system call that a signal interrupted.
//
// Only for the calls whose callers are documented to retry on EINTR; every other call runs once.
// Stateless; usable from any thread.
#pragma once

#include <cerrno>

// Calls call() until it succeeds or fails with an error other than EINTR; returns its last result.
template <typename Call> auto retryInterrupted(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR)
        result = call();
    return result;
}
