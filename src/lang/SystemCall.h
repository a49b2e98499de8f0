// Private helper of the library: repeats a system call that a signal interrupted.
//
// Only for the calls whose callers are documented to retry on EINTR; every other call runs once.
// Never for close(): Linux has released the descriptor even when close() fails with EINTR, so a
// second close() could close a descriptor another thread has just been given. Stateless; usable
// from any thread.
#pragma once

#include <cerrno>

// Calls call() until it succeeds or fails with an error other than EINTR; returns its last result.
template <typename Call> auto retryInterrupted(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR)
        result = call();
    return result;
}
