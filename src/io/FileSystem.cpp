// The operations of File that look at or change the file system; the path operations are in File.cpp.
#include "io/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "io/FileHandle.h"
#include "lang/SystemCall.h"
#include "lang/Throwable.h"
#include "lib/IOException.h"
#include "util/LinkedList.h"

namespace {

// Facts of the status cache.
constexpr int FactExists = 1;
constexpr int FactType = 2;
constexpr int FactModificationTime = 4;
constexpr int FactSize = 8;
constexpr int FactOwner = 16;
constexpr int FactAll = 31;

// text + path, or text + path + closing quote, for messages.
String withPath(const char* text, const CString& path) {
    String message;
    message.append(text).append(path);
    return message;
}

String withQuotedPath(const char* text, const CString& path) {
    return withPath(text, path).append("\"");
}

// Throws FileNotFoundException for ENOENT (with notFoundText, or text + ": file not found" when it is
// null), IOException with text for every other error.
[[noreturn]] void throwFileError(int error, const String& text, const String* notFoundText = nullptr) {
    if (error == ENOENT) {
        if (notFoundText)
            throw FileNotFoundException(*notFoundText, Status(error));
        String message(text);
        throw FileNotFoundException(message.append(": file not found"), Status(error));
    }
    throw IOException(text, Status(error));
}

// Closes the directory on every way out of a listing.
class DirectoryStream {
public:
    explicit DirectoryStream(DIR* directory) : _directory(directory) {}
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    ~DirectoryStream() { ::closedir(_directory); }

    DIR* get() const { return _directory; }

private:
    DIR* _directory;
};

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Whether a ".." of the (normalised) path follows a name. Normalisation cancels only a name directly
// before its "..", so what is left, as in lnk/.., leads wherever the name's link leads; a child's path
// built from it (lnk/../x, normalised to x) would name another file than the one listed.
bool climbsAfterAName(const StringDsc& path) {
    bool afterName = false;
    int start = 0;
    for (int i = 0; i <= path.length; i++) {
        if (i < path.length && path.pointer[i] != '/')
            continue;
        int length = i - start;
        bool dotDot = length == 2 && path.pointer[start] == '.' && path.pointer[start + 1] == '.';
        if (dotDot && afterName)
            return true;
        if (length > 0)
            afterName = !dotDot;
        start = i + 1;
    }
    return false;
}

String listingFailure(const CString& path) {
    return withPath("Error listing files in ", path);
}

// Listing, and so deleting a tree, refuses a path that climbs after a name: it could only be listed
// right after resolving its links, and would then hand out paths the caller never named.
void refuseClimbingPath(const CString& path) {
    if (climbsAfterAName(path))
        throw IOException(listingFailure(path).append(": \"..\" follows a name"));
}

[[noreturn]] void throwListingError(int error, const CString& path) {
    if (error == ENOENT)
        throw FileNotFoundException(listingFailure(path), Status(error));
    throw IOException(listingFailure(path), Status(error));
}

// The errors of opening an entry as a directory without following links that say it is something
// else: a file, a link, or nothing any more.
bool isNoDirectory(int error) {
    return error == ENOTDIR || error == ELOOP || error == ENOENT;
}

int openDirectoryAt(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void deleteEntry(int parent, const char* name, const String& path);

// Removes everything in the open directory, which it closes, working only relative to descriptors: no
// path of the tree is resolved again, so a directory of it that is swapped for a link meanwhile never
// leads the removal out of the tree. path names the directory in messages.
void deleteContents(int descriptor, const String& path) {
    DIR* opened = ::fdopendir(descriptor);
    if (!opened) {
        int error = errno;
        ::close(descriptor);
        throwListingError(error, path);
    }
    DirectoryStream directory(opened);
    // All names first, each followed by a zero byte: what removing entries during the scan would make
    // readdir return is unspecified.
    String names;
    for (;;) {
        errno = 0;
        struct dirent* entry = ::readdir(opened);
        if (!entry) {
            int error = errno;
            if (error != 0)
                throwListingError(error, path);
            break;
        }
        if (!isDotOrDotDot(entry->d_name))
            names.append(entry->d_name).append('\0');
    }
    String childPath(path);
    if (childPath.length > 0)
        childPath.append(File::separator);
    int prefixLength = childPath.length;
    for (int next = 0; next < names.length;) {
        const char* name = names.pointer + next;
        next += CString(name).length + 1;
        childPath.SetLength(prefixLength);
        deleteEntry(::dirfd(opened), name, childPath.append(name));
    }
}

// Removes the entry name of the open directory parent with everything below it; a link is removed as a
// link. path names the entry in messages.
void deleteEntry(int parent, const char* name, const String& path) {
    int directory = openDirectoryAt(parent, name);
    if (directory >= 0) {
        deleteContents(directory, path);
        if (::unlinkat(parent, name, AT_REMOVEDIR) == 0)
            return;
        int error = errno;
        if (error != ENOTDIR)
            throwFileError(error, withPath("Error removing directory ", path));
        // Replaced by something else since it was opened: that goes as it is, without being followed.
    } else if (!isNoDirectory(errno)) {
        throwListingError(errno, path);
    }
    if (retryInterrupted([&] { return ::unlinkat(parent, name, 0); }) != 0) {
        int error = errno;
        throwFileError(error, withPath("Error deleting file ", path));
    }
}

} // namespace

int File::getStat(int facts) const {
    if (_cacheEnabled && (_knownFacts & facts) == facts)
        return 0;
    if (retryInterrupted([&] { return ::stat64(_path.pointer, &_status); }) != 0) {
        int error = errno;
        _exists = false;
        return error;
    }
    _exists = true;
    _knownFacts = FactAll;
    return 0;
}

bool File::hasStatus(int facts) const {
    return getStat(facts) == 0 && _exists;
}

bool File::exists() const {
    return hasStatus(FactExists);
}

bool File::isFile() const {
    return hasStatus(FactExists | FactType) && S_ISREG(_status.st_mode);
}

bool File::isDirectory() const {
    return hasStatus(FactExists | FactType) && S_ISDIR(_status.st_mode);
}

bool File::isReadable() const {
    return ::access(_path.pointer, R_OK) == 0;
}

bool File::isWritable() const {
    return ::access(_path.pointer, W_OK) == 0;
}

bool File::isExecutable() const {
    return ::access(_path.pointer, X_OK) == 0;
}

long long File::length() const {
    if (!hasStatus(FactExists | FactType | FactSize) || !S_ISREG(_status.st_mode))
        return 0;
    return _status.st_size;
}

BinaryTime File::lastModified() const {
    if (!hasStatus(FactExists | FactModificationTime))
        return BinaryTime::zero();
    return BinaryTime::fromTimet(_status.st_mtime);
}

void File::setLength(long long length) const {
    if (retryInterrupted([&] { return ::truncate64(_path.pointer, length); }) != 0) {
        int error = errno;
        throwFileError(error, withPath("Error truncating file ", _path));
    }
}

Ptr<SecurityAttr> File::getSecurityAttr() const {
    // Whatever went wrong, the caller learns only that there is no such file.
    if (!hasStatus(FactExists | FactOwner))
        throw FileNotFoundException(withPath("Error obtaining security attributes of ", _path),
                                    Status(ENOENT));
    return new SecurityAttr(_status.st_uid, _status.st_gid, _status.st_mode);
}

bool File::createNewFile(Ptr<const SecurityAttr> attributes) const {
    FileHandle handle;
    try {
        open(handle, FileHandle::OpenWrite | FileHandle::OpenCreate, attributes);
    } catch (const IOException& exception) {
        if (exception.getStatus() == EEXIST)
            return false;
        throw;
    }
    handle.close();
    return true;
}

bool File::mkdir(Ptr<const SecurityAttr> attributes) const {
    mode_t permissions = attributes ? attributes->getPermissions() : 0700;
    if (::mkdir(_path.pointer, permissions) != 0) {
        int error = errno;
        if (error == EEXIST)
            return false;
        throw IOException(withPath("Error creating directory ", _path), Status(error));
    }
    if (!attributes)
        return true;
    long long user = attributes->getOwnerUid();
    long long group = attributes->getOwnerGid();
    if ((user != -1 && user != static_cast<long long>(::geteuid())) ||
        (group != -1 && group != static_cast<long long>(::getegid()))) {
        try {
            chown(user, group);
        } catch (const IOException&) {
            // A directory that cannot get its owner must not stay behind with the wrong one.
            ::rmdir(_path.pointer);
            throw;
        }
    }
    return true;
}

void File::delet() const {
    struct stat64 status;
    bool directory =
        retryInterrupted([&] { return ::lstat64(_path.pointer, &status); }) == 0 && S_ISDIR(status.st_mode);
    if (!directory) {
        if (retryInterrupted([&] { return ::unlink(_path.pointer); }) != 0) {
            int error = errno;
            throwFileError(error, withPath("Error deleting file ", _path));
        }
        return;
    }
    if (::rmdir(_path.pointer) != 0) {
        int error = errno;
        throwFileError(error, withPath("Error removing directory ", _path));
    }
}

void File::deleteTree() const {
    refuseClimbingPath(_path);
    // Not following links: a link to a directory is removed alone, and the tree it points to stays.
    int directory = ::open(_path.pointer, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory >= 0)
        deleteContents(directory, _path);
    else if (!isNoDirectory(errno))
        throwListingError(errno, _path);
    delet();
}

void File::renameTo(Ptr<File> target) const {
    if (::rename(_path.pointer, target->_path.pointer) == 0)
        return;
    int error = errno;
    String message = withPath("Error renaming file ", _path).append(" to ").append(target->_path);
    if (error == ENOENT)
        throw FileNotFoundException(message, Status(error));
    throw IOException(message, Status(error));
}

Ptr<LinkedList> File::listFiles(int flags) const {
    return listFiles(CString("*"), flags);
}

Ptr<LinkedList> File::listFiles(const CString& pattern, int flags) const {
    refuseClimbingPath(_path);
    Ptr<LinkedList> files = new LinkedList();
    DIR* opened = ::opendir(_path.pointer);
    if (!opened)
        throwListingError(errno, _path);
    DirectoryStream directory(opened);
    // The children's paths are built here rather than through File(parent, name), so that no counted
    // reference on this object is taken and dropped while listing.
    String childPath(_path);
    if (childPath.length > 0)
        childPath.append(File::separator);
    int prefixLength = childPath.length;
    for (;;) {
        // readdir reports the end and a failure alike with null; only errno tells them apart.
        errno = 0;
        struct dirent* entry = ::readdir(directory.get());
        if (!entry) {
            int error = errno;
            if (error != 0)
                throw IOException(listingFailure(_path), Status(error));
            break;
        }
        if (isDotOrDotDot(entry->d_name) || ::fnmatch(pattern.pointer, entry->d_name, 0) != 0)
            continue;
        childPath.SetLength(prefixLength);
        Ptr<File> child = new File(childPath.append(entry->d_name));
        if (flags & 1)
            child->keepDirectoryEntry(entry->d_type);
        files->addLast(child);
    }
    return files;
}

void File::keepDirectoryEntry(unsigned char type) {
    _cacheEnabled = true;
    _exists = true;
    _knownFacts = FactExists;
    // A link's own type is not what a status read tells (it follows the link), so only other types
    // are taken from the entry.
    if (type != DT_UNKNOWN && type != DT_LNK) {
        _status.st_mode = DTTOIF(type);
        _knownFacts |= FactType;
    }
}

Ptr<LinkedList> File::expandWildcard() const {
    if (!isWildcard()) {
        Ptr<LinkedList> files = new LinkedList();
        files->addLast(Ptr<Object>(const_cast<File*>(this)));
        return files;
    }
    // The parent's path is normalised again, which would cancel a name before a ".." left in this one.
    if (climbsAfterAName(_path))
        throw IOException(
            withPath("Unable to expand wildcard \"", _path).append("\": \"..\" follows a name"));
    Ptr<File> parent = getParentFile();
    if (!parent)
        throw IOException(withPath("Unable to expand wildcard \"", _path).append("\": no parent directory"));
    return parent->listFiles(getName(), 0);
}

void File::chmod(unsigned mode) const {
    if (retryInterrupted([&] { return ::chmod(_path.pointer, mode); }) == 0)
        return;
    int error = errno;
    String notFound = withQuotedPath("Unable to change permissions of \"", _path);
    throwFileError(error, withQuotedPath("Error changing permissions of \"", _path), &notFound);
}

void File::chown(long long user, long long group) const {
    if (user == -1 && group == -1)
        return;
    String failure = withQuotedPath("Error changing ownership of \"", _path);
    String notFound = withQuotedPath("Unable to change ownership of \"", _path);
    int error = getStat(FactExists | FactOwner);
    if (error != 0)
        throwFileError(error, failure, &notFound);
    if (!_exists)
        throw IOException(failure, Status(0));
    bool otherUser = user != -1 && user != static_cast<long long>(_status.st_uid);
    bool otherGroup = group != -1 && group != static_cast<long long>(_status.st_gid);
    if (!otherUser && !otherGroup)
        return;
    if (retryInterrupted([&] { return ::chown(_path.pointer, user, group); }) != 0) {
        int changeError = errno;
        throwFileError(changeError, failure, &notFound);
    }
}

long long File::getFreeSpace() const {
    struct statvfs64 status;
    if (::statvfs64(_path.pointer, &status) != 0) {
        int error = errno;
        throw RuntimeException::withStatus(withQuotedPath("getFreeSpace failed for \"", _path),
                                           Status(error));
    }
    return static_cast<long long>(status.f_bavail) * static_cast<long long>(status.f_frsize);
}

void File::open(FileHandle& handle, int mode, Ptr<const SecurityAttr> attributes) const {
    handle.open(_path, mode, attributes);
}
