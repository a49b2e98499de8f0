// Files as the tests set them up: whole files written and read in one call, directories with their
// parents, and pid files, plain or held locked as a running daemon holds its own. Independent of the
// library's file operations, so that a fault there cannot hide itself. A failed step is reported
// through the sandbox's failure handler (a gtest failure in the tests). Main thread only.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// Writes text to path (created or truncated, with mode), creating missing parent directories.
// A failure is reported; returns whether it worked.
bool writeFile(const std::string& path, const std::string& text, mode_t mode = 0644);
// Creates path and its missing parents with mode.
bool makeDirectories(const std::string& path, mode_t mode = 0755);
// The whole content of path; nothing if it cannot be read.
std::optional<std::string> readFile(const std::string& path);
// Writes pid in decimal and a newline to path, as the daemons do.
bool writePidFile(const std::string& path, pid_t pid);

// A pid file that this test process keeps locked with flock(LOCK_EX), as a running daemon
// does, so that the monitor's lock probe finds the daemon running. The descriptor is
// close-on-exec; the lock goes when the object does.
class LockedPidFile {
public:
    LockedPidFile(const std::string& path, pid_t pid);
    LockedPidFile(const LockedPidFile&) = delete;
    LockedPidFile& operator=(const LockedPidFile&) = delete;
    ~LockedPidFile();
    bool isLocked() const { return _fd >= 0; }
    // Drops the lock and closes the file (the file stays).
    void release();

private:
    int _fd = -1;
};
