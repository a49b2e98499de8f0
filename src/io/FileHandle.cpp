#include "io/FileHandle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "lang/SystemCall.h"
#include "lang/TerminationHandler.h"
#include "lang/Throwable.h"
#include "lib/IOException.h"

namespace {

constexpr int LockBits = FileHandle::OpenLockExclusive | FileHandle::OpenLockShared;

// The text name + suffix, for messages.
String describe(const char* prefix, const CString& name) {
    String message;
    message.append(prefix).append(name);
    return message;
}

// The system's open flags for the access and creation bits, close-on-exec added so that no child
// program inherits the file; the file is never truncated on open and never opened for appending.
int openFlags(int mode) {
    if (!(mode & FileHandle::OpenWrite))
        return O_RDONLY | O_CLOEXEC;
    if (!(mode & FileHandle::OpenCreate))
        return O_RDWR | O_CLOEXEC;
    if (!(mode & FileHandle::OpenExisting))
        return O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
    return O_RDWR | O_CREAT | O_CLOEXEC;
}

// Opens for create-or-open, telling in created whether this call made the file. Only an O_EXCL create
// counts: a file that another process makes at the same moment is opened as existing, so it never
// gets our owner or is removed when that fails.
int openCreatingOrExisting(const char* name, mode_t permissions, bool& created) {
    created = false;
    for (int attempt = 0; attempt < 3; attempt++) {
        int descriptor = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
        if (descriptor >= 0 || errno != EEXIST) {
            created = descriptor >= 0;
            return descriptor;
        }
        // Gone again since the create failed: try creating once more.
        descriptor = ::open(name, O_RDWR | O_CLOEXEC);
        if (descriptor >= 0 || errno != ENOENT)
            return descriptor;
    }
    // A dangling symbolic link answers EEXIST with O_EXCL and ENOENT without O_CREAT: its target is
    // created through it, as a plain create-or-open does, but not counted as ours.
    return ::open(name, O_RDWR | O_CREAT | O_CLOEXEC, permissions);
}

// Opens name as mode asks; created tells whether this call made the file.
int openDescriptor(const CString& name, int mode, mode_t permissions, bool& created) {
    constexpr int CreateOrOpen = FileHandle::OpenWrite | FileHandle::OpenCreate | FileHandle::OpenExisting;
    if ((mode & CreateOrOpen) == CreateOrOpen)
        return openCreatingOrExisting(name.pointer, permissions, created);
    int flags = openFlags(mode);
    created = (flags & O_EXCL) != 0;
    return ::open(name.pointer, flags, permissions);
}

// Gives a new file the owner that attr asks for when that is not the process's own. On failure the file
// is removed again and the descriptor closed.
void applyOwnership(const CString& name, int descriptor, const SecurityAttr& attr) {
    long long uid = attr.getOwnerUid();
    long long gid = attr.getOwnerGid();
    bool otherUser = uid != -1 && uid != static_cast<long long>(::geteuid());
    bool otherGroup = gid != -1 && gid != static_cast<long long>(::getegid());
    if (!otherUser && !otherGroup)
        return;
    // Through the descriptor: the name may already lead somewhere else.
    if (retryInterrupted([&] { return ::fchown(descriptor, uid, gid); }) == 0)
        return;
    int error = errno;
    ::unlink(name.pointer);
    ::close(descriptor);
    String message;
    message.append("Error setting ownership of \"").append(name).append("\" to uid=");
    message.append(uid).append(", gid=").append(gid);
    throw IOException(message, Status(error));
}

// Takes the whole-file lock that mode asks for. Not retried, not even when interrupted.
int lockFile(int descriptor, int mode) {
    int operation = (mode & FileHandle::OpenLockExclusive) ? LOCK_EX : LOCK_SH;
    if (!(mode & FileHandle::OpenLockWait))
        operation |= LOCK_NB;
    return ::flock(descriptor, operation);
}

} // namespace

FileHandle::~FileHandle() {
    try {
        close();
    } catch (const std::exception& exception) {
        die(exception);
    }
}

void FileHandle::open(const CString& name, int mode, Ptr<const SecurityAttr> attr) {
    if (isOpen())
        throw IllegalStateException(CString("File already open"));
    _openMode = mode;

    bool created = false;
    mode_t permissions = attr ? attr->getPermissions() : 0600;
    int descriptor = openDescriptor(name, mode, permissions, created);
    if (descriptor < 0) {
        int error = errno;
        if (error == ENOENT)
            throw FileNotFoundException(describe("Error opening ", name).append(": file not found"),
                                        Status(error));
        throw IOException(describe("Error opening ", name), Status(error));
    }
    if (created && attr)
        applyOwnership(name, descriptor, *attr);

    // A file created above stays when the lock cannot be had: another process owns it now.
    if ((mode & LockBits) && lockFile(descriptor, mode) != 0) {
        int error = errno;
        ::close(descriptor);
        throw IOException(describe("Error opening (locking) ", name), Status(error));
    }
    _descriptor = descriptor;

    if ((mode & OpenAtEnd) && ::lseek64(descriptor, 0, SEEK_END) < 0) {
        int error = errno;
        close();
        throw IOException(describe("Error opening (seeking) ", name), Status(error));
    }
    if (mode & OpenPrefetch) {
        // The advice reports its error as the result; errno is left alone.
        int error = ::posix_fadvise64(descriptor, 0, 0, POSIX_FADV_WILLNEED);
        if (error != 0) {
            close();
            throw IOException(describe("Error opening (prefetch) ", name), Status(error));
        }
    }
}

void FileHandle::open(StandardFileHandle which) {
    if (isOpen())
        throw IllegalStateException(CString("File already open"));
    static const char* const names[] = {"stdin", "stdout", "stderr"};
    bool known = which == StdIn || which == StdOut || which == StdErr;
    int standard = known ? which : -1;
    CString name(known ? names[which] : "");

    if (::fcntl(standard, F_GETFD) < 0) {
        int error = errno;
        String message(name);
        throw IOException(message.append(" unavailable"), Status(error));
    }
    int duplicate = ::fcntl(standard, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) {
        int error = errno;
        throw IOException(describe("Unable to duplicate ", name).append(" file descriptor"), Status(error));
    }
    _descriptor = duplicate;
    _openMode = which == StdIn ? 0 : OpenWrite;
}

int FileHandle::read(char* buffer, int size) {
    if (size < 0)
        throw IllegalArgumentException(CString("Negative read size"));
    ssize_t count = retryInterrupted([&] { return ::read(_descriptor, buffer, size); });
    if (count < 0)
        throw IOException(Status(errno));
    return count == 0 ? -1 : static_cast<int>(count);
}

int FileHandle::writeSome(const char* data, int length) {
    if (length <= 0)
        return 0;
    ssize_t count = retryInterrupted([&] { return ::write(_descriptor, data, length); });
    if (count < 0)
        throw IOException(Status(errno));
    // Nothing written without an error: writing the same bytes again could go on for ever.
    if (count == 0)
        throw IOException(Status(EIO));
    return static_cast<int>(count);
}

void FileHandle::write(const char* data, int length) {
    while (length > 0) {
        int count = writeSome(data, length);
        data += count;
        length -= count;
    }
}

void FileHandle::close() {
    if (!isOpen())
        return;
    if (_openMode & LockBits)
        ::flock(_descriptor, LOCK_UN);
    ::close(_descriptor);
    _descriptor = -1;
}

int FileHandle::release() {
    if (!isOpen())
        throw IllegalStateException(CString("FileHandle::release invoked on closed handle"));
    return std::exchange(_descriptor, -1);
}

void FileHandle::swapHandle(FileHandle& other) {
    std::swap(_openMode, other._openMode);
    std::swap(_descriptor, other._descriptor);
}

void FileHandle::sync() {
    if (::fdatasync(_descriptor) != 0)
        throw IOException(Status(errno));
}

long long FileHandle::getPosition() const {
    off64_t position = ::lseek64(_descriptor, 0, SEEK_CUR);
    if (position < 0)
        throw IOException(Status(errno));
    return position;
}

void FileHandle::seek(long long offset) {
    if (::lseek64(_descriptor, offset, SEEK_SET) < 0)
        throw IOException(Status(errno));
}

void FileHandle::seekEof() {
    if (::lseek64(_descriptor, 0, SEEK_END) < 0)
        throw IOException(Status(errno));
}

void FileHandle::truncate() {
    off64_t position = ::lseek64(_descriptor, 0, SEEK_CUR);
    if (position < 0)
        throw IOException(CString("Error obtaining current file position"), Status(errno));
    if (retryInterrupted([&] { return ::ftruncate64(_descriptor, position); }) != 0)
        throw IOException(Status(errno));
}

long long FileHandle::length() const {
    struct stat64 status;
    if (retryInterrupted([&] { return ::fstat64(_descriptor, &status); }) != 0)
        throw IOException(CString("Error obtaining file length"), Status(errno));
    return status.st_size;
}

FileInfo FileHandle::getFileInfo() const {
    return FileInfo::getByHandle(_descriptor);
}

Resources FileHandle::getMaxResources() {
    Resources resources;
    resources.addFileHandles(1);
    return resources;
}
