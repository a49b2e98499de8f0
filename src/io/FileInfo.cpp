#include "io/FileInfo.h"

#include <cerrno>

#include "lang/Assert.h"
#include "lang/SystemCall.h"
#include "lib/IOException.h"

namespace {

// The error an open descriptor can never report.
constexpr int StatusFileDoesNotExist = ENOENT;

} // namespace

// The name's own status first: only for a link is the status of what it leads to read as well, so a
// name that is no link costs one call as before.
FileInfo FileInfo::getByName(const CString& name) {
    FileInfo info;
    int result = retryInterrupted([&] { return ::lstat64(name.pointer, &info._status); });
    if (result == 0 && S_ISLNK(info._status.st_mode)) {
        info._symbolicLink = true;
        result = retryInterrupted([&] { return ::stat64(name.pointer, &info._status); });
    }
    if (result == 0)
        return info;
    int rc = errno;
    String message;
    message.append("Error obtaining information on file ").append(name);
    if (rc == ENOENT)
        throw FileNotFoundException(message, Status(rc));
    throw IOException(message, Status(rc));
}

bool FileInfo::isSameFileAs(const FileInfo& other) const {
    // Inode numbers are unique only within one file system, so the device must match too.
    return _status.st_ino == other._status.st_ino && _status.st_dev == other._status.st_dev;
}

BinaryTime FileInfo::getLastModificationTime() const {
    return BinaryTime::fromTimet(_status.st_mtime);
}

FileInfo FileInfo::getByHandle(int descriptor) {
    FileInfo info;
    if (retryInterrupted([&] { return ::fstat64(descriptor, &info._status); }) == 0) {
        info._symbolicLink = S_ISLNK(info._status.st_mode);
        return info;
    }
    int rc = errno;
    // Reports of this check are matched on the place src/io/FileInfo:159, so it names that line.
    ASSERT_AT(159, rc != StatusFileDoesNotExist);
    throw IOException(CString("Error obtaining file information"), Status(rc));
}
