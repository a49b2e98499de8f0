/*
 * A pid file is written like any other file, after its parent directories are made, and only then
 * reopened and locked. Failed writes and locks are reported where they happen, while a file that
 * cannot be opened for reading just gives an empty optional.
 */
#include "SandboxFiles.h"

#include "SandboxDetail.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using sandboxdetail::describeErrno;
using sandboxdetail::reportFailure;
using sandboxdetail::writeAll;

bool makeDirectories(const std::string& path, mode_t mode) {
    // Works from the top down, since mkdir needs the parent: /run/zolt tries /run, then /run/zolt.
    // Starting at 1 skips the slash of the root.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
            reportFailure(describeErrno("mkdir " + prefix));
            return false;
        }
        if (slash == std::string::npos)
            return true;
    }
}

bool writeFile(const std::string& path, const std::string& text, mode_t mode) {
    size_t slash = path.rfind('/');
    // A bare name or a file directly in / has no parent to create.
    if (slash != std::string::npos && slash > 0 && !makeDirectories(path.substr(0, slash)))
        return false;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        reportFailure(describeErrno("creating " + path));
        return false;
    }
    bool written = writeAll(fd, text.data(), text.size());
    if (!written)
        reportFailure(describeErrno("writing " + path));
    // The mode is exact, whatever the umask.
    fchmod(fd, mode);
    close(fd);
    return written;
}

std::optional<std::string> readFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[16384];
    ssize_t size;
    while ((size = read(fd, buffer, sizeof buffer)) > 0 || (size < 0 && errno == EINTR)) {
        if (size > 0)
            text.append(buffer, static_cast<size_t>(size));
    }
    close(fd);
    return text;
}

bool writePidFile(const std::string& path, pid_t pid) {
    return writeFile(path, std::to_string(pid) + "\n");
}

LockedPidFile::LockedPidFile(const std::string& path, pid_t pid) {
    if (!writePidFile(path, pid))
        return;
    _fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    // The lock belongs to this open file, so the descriptor stays open while it is held. LOCK_NB
    // fails at once if another holder has it.
    if (_fd < 0 || flock(_fd, LOCK_EX | LOCK_NB) != 0) {
        reportFailure(describeErrno("locking " + path));
        release();
    }
}

LockedPidFile::~LockedPidFile() {
    release();
}

void LockedPidFile::release() {
    if (_fd >= 0)
        close(_fd);
    // Makes isLocked() false and lets the destructor run after an earlier release without closing
    // twice.
    _fd = -1;
}
