// The last step of a stop: once the daemon is gone, a supervisor that still
// holds its lock (one in its restart pause, or one ending by itself after the
// daemon's final end) must be gone too before the stop may report success,
// or it would start the daemon again or meet the next start. The supervisor
// is trusted only through its lock. Single-threaded; holds no state.
#pragma once

class MonotonicDeadline;

// Sends the supervisor that holds the lock at lockPath SIGTERM at once and
// again every half second until it is gone (status 0; also when no
// supervisor holds the lock) or deadline has passed (status 3). A lock held
// by a process whose pid cannot be trusted, or a lock that cannot be probed,
// ends the command with a line on standard error and status 3. Never returns.
[[noreturn]] void stopSupervisor(const char* lockPath, const MonotonicDeadline& deadline);
