// The last step of a stop: once the daemon is gone, every supervisor of it
// (one in its restart pause, one ending by itself after the daemon's final
// end, a start that has taken the lock and not yet forked) must be gone too
// before the stop may report success, or it would start the daemon again or
// meet the next start. Supervisors are found through the lock at the lock
// file's path, whose pid is trusted as LockProbe.h says, through the kernel
// (SupervisorFinder.h), so that one whose lock file was removed or replaced
// is found as well, and as the parent of the daemon the stop has just ended.
// Single-threaded; holds no state.
#pragma once

#include <sys/types.h>

#include <memory>

class MonotonicDeadline;
class ProcessHandle;

// The stop's pause between two signals to a process that is still there.
constexpr int stopSignalIntervalMs = 500;

// A handle on the supervisor that is the running daemon's parent, taken
// before the daemon is signalled, for stopSupervisor: once the daemon is
// gone, nothing else may lead to a supervisor whose lock file was moved
// away. Null when there is none, or when the kernel has no pidfds to pin it
// by. A check that fails ends the command with a line on standard error and
// status 3.
std::unique_ptr<ProcessHandle> takeSupervisingParent(pid_t daemon);

// Sends every supervisor of the daemon whose lock is at lockPath SIGTERM at
// once and again every stopSignalIntervalMs until none is left (status 0;
// also when there was none) or deadline has passed (status 3). Each is
// signalled through a pidfd opened before it is checked for the last time;
// parent (null: none), from takeSupervisingParent, counts as long as it
// lives. A lock held at the path by a process that cannot be found is waited
// for the same way, and when deadline passes with it still held, a line on
// standard error says so; a caller who may not read the lock file, and so
// can never learn the holder, gets that line at once. A probe or a search of
// /proc that fails ends the command with a line on standard error and status
// 3. Never returns.
[[noreturn]] void stopSupervisor(const char* lockPath, const MonotonicDeadline& deadline,
                                 ProcessHandle* parent);
