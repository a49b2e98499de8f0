// The monitor's own lock on a daemon, held by that daemon's one supervisor
// for its whole life: whoever holds it owns the daemon. The file is the
// monitor's (mode 0600, so no other user can take root's lock); the descriptor
// is close-on-exec, so the daemon never inherits the lock.
#pragma once

// Opens (creating it if need be) the lock file at path and takes an exclusive
// flock without waiting. Returns the descriptor, which holds the lock until
// every copy of it is closed, or -1 when another process holds the lock.
// Throws IOException for every other failure.
int trySupervisorLock(const char* path);
