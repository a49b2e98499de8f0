// The operations of File that look at or change the file system; the path operations are in File.cpp.
#include "io/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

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
// Whether the name is a symbolic link: told only by a directory entry, as a status read follows links.
constexpr int FactLink = 32;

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

// The entries of an open directory stream, "." and ".." left out, in directory order; closes the stream
// on every way out. A failed read throws IOException "Error listing files in " + path with the error.
class DirectoryReader {
public:
    DirectoryReader(DIR* directory, const CString& path) : _directory(directory), _path(path) {}
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;
    ~DirectoryReader() { ::closedir(_directory); }

    // The next entry, valid until the next call; null after the last.
    struct dirent* next() {
        for (;;) {
            // readdir reports the end and a failure alike with null; only errno tells them apart.
            errno = 0;
            struct dirent* entry = ::readdir(_directory);
            if (!entry) {
                int error = errno;
                if (error != 0)
                    throw IOException(listingFailure(_path), Status(error));
                return nullptr;
            }
            if (!isDotOrDotDot(entry->d_name))
                return entry;
        }
    }

private:
    DIR* _directory;
    const CString& _path;
};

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

// What enter() reads of a directory: device and inode, and, where the kernel tells them, its mount and
// whether it is the root of one.
struct DirectoryStatus {
    dev_t device;
    ino_t inode;
    bool mountRoot;
    bool mountKnown;
    uint64_t mount;
};

// The status of an open directory in one call; false with errno when it cannot be read. A kernel
// without statx, or without mount ids (before Linux 5.8), leaves mountRoot false and mountKnown
// false: only the device then tells another file system.
bool readDirectoryStatus(int descriptor, DirectoryStatus& status) {
    struct statx record;
    if (::statx(descriptor, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &record) != 0)
        return false;
    status.device = makedev(record.stx_dev_major, record.stx_dev_minor);
    status.inode = record.stx_ino;
    status.mountRoot = (record.stx_attributes_mask & record.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    status.mountKnown = (record.stx_mask & STATX_MNT_ID) != 0;
    status.mount = record.stx_mnt_id;
    return true;
}

// Empties a directory tree without recursion, holding at most four descriptors at a time whatever its
// depth. It works only relative to descriptors and never resolves a path of the tree again, so a
// directory of it that is swapped for a link meanwhile never leads the removal out of the tree. It goes
// down by opening each entry without following links and back up through "..", which must be the
// directory it came from (device and inode recorded on the way down); when that directory was moved
// away, the way back is found again from the top, each step checked the same way. A directory on
// another file system or mount is refused before anything on it is touched. An entry that vanishes
// meanwhile counts as removed. The paths it builds serve only the messages.
class TreeRemoval {
public:
    // Takes the descriptor of the top directory, named path.
    TreeRemoval(int top, const CString& path) : _top(top), _current(top), _path(path) {}
    TreeRemoval(const TreeRemoval&) = delete;
    TreeRemoval& operator=(const TreeRemoval&) = delete;
    ~TreeRemoval() {
        setCurrent(_top);
        ::close(_top);
    }

    // Removes everything below the top, which stays.
    void run();

private:
    // A directory on the way from the top down to the current one.
    struct Level {
        dev_t device;
        ino_t inode;
        int pathLength; // of its path
        int namesStart; // where its names begin in _names
        int next;       // its next name to remove
    };

    int depth() const { return _levels.length / static_cast<int>(sizeof(Level)); }
    Level level(int index) const;
    void setLevel(int index, const Level& value);
    // Closes the current directory unless it is the top, and makes descriptor the current one.
    void setCurrent(int descriptor);
    // Makes descriptor, just opened on the entry below the current directory that _path names, the
    // current directory, and reads its names.
    void enter(int descriptor);
    // Whether a directory below the top lies on another mount than the top.
    bool isOtherMount(const DirectoryStatus& status) const;
    // Back to the parent of the current directory, which is empty, and removes it there.
    void leave();
    // The directory of the given level, opened again from the top, or the top itself.
    int reopenFromTop(int index) const;
    // Removes the entry name of the current directory, or enters it when it is a directory.
    void removeEntry(const char* name);
    // Appends the names of the current directory to _names, each followed by a zero byte. All names come
    // first: what removing entries during a scan would make readdir return is unspecified.
    void readNames();
    // _path with "/" and name appended.
    String childPath(const char* name) const;
    // The name of the directory of the given level (not the top) in its parent, within _path.
    String nameOf(int index) const;

    int _top;
    int _current;
    uint64_t _topMount = 0; // the top's mount id, where the kernel tells it
    bool _topMountKnown = false;
    String _path;
    String _names;
    String _levels; // the Level records, top first
};

// The errors of opening an entry as a directory without following links that say it is something
// else: a file or a link.
bool isNoDirectory(int error) {
    return error == ENOTDIR || error == ELOOP;
}

int openDirectoryAt(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Whether the open directory is the one with device and inode; false also when its status is unknown.
bool isDirectory(int descriptor, dev_t device, ino_t inode) {
    struct stat64 status;
    return ::fstat64(descriptor, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

[[noreturn]] void throwMovedOut(const String& path) {
    throw IOException(withPath("Error removing directory ", path).append(": moved out of the tree"),
                      Status(ESTALE));
}

TreeRemoval::Level TreeRemoval::level(int index) const {
    Level value;
    memcpy(&value, _levels.pointer + index * sizeof(Level), sizeof(Level));
    return value;
}

void TreeRemoval::setLevel(int index, const Level& value) {
    memcpy(_levels.wpointer() + index * sizeof(Level), &value, sizeof(Level));
}

void TreeRemoval::setCurrent(int descriptor) {
    if (_current != _top && _current != descriptor)
        ::close(_current);
    _current = descriptor;
}

String TreeRemoval::childPath(const char* name) const {
    String path(_path);
    if (path.length > 0)
        path.append(File::separator);
    return path.append(name);
}

String TreeRemoval::nameOf(int index) const {
    int parentLength = level(index - 1).pathLength;
    int start = parentLength > 0 ? parentLength + 1 : 0;
    return String(StringDsc(_path.pointer + start, level(index).pathLength - start));
}

void TreeRemoval::run() {
    enter(_top);
    for (;;) {
        int index = depth() - 1;
        Level current = level(index);
        if (current.next < _names.length) {
            const char* name = _names.pointer + current.next;
            current.next += CString(name).length + 1;
            setLevel(index, current);
            removeEntry(name);
        } else if (index > 0) {
            leave();
        } else {
            return;
        }
    }
}

// The top itself may be a mount point: its contents are the tree.
bool TreeRemoval::isOtherMount(const DirectoryStatus& status) const {
    if (depth() == 0)
        return false;
    return status.device != level(0).device || status.mountRoot ||
           (status.mountKnown && _topMountKnown && status.mount != _topMount);
}

void TreeRemoval::enter(int descriptor) {
    setCurrent(descriptor);
    DirectoryStatus status;
    if (!readDirectoryStatus(_current, status)) {
        int error = errno;
        throwListingError(error, _path);
    }
    // A file system mounted inside the tree is not the tree's to empty, nor is a directory mounted
    // there from elsewhere (a bind mount, on the same device): it is refused before it is read.
    if (isOtherMount(status))
        throw IOException(withPath("Error removing directory ", _path), Status(EXDEV));
    if (depth() == 0) {
        _topMount = status.mount;
        _topMountKnown = status.mountKnown;
    }
    Level entered = {status.device, status.inode, _path.length, _names.length, _names.length};
    _levels.append(StringDsc(reinterpret_cast<const char*>(&entered), sizeof(Level)));
    readNames();
}

int TreeRemoval::reopenFromTop(int index) const {
    int descriptor = _top;
    for (int i = 1; i <= index; i++) {
        Level step = level(i);
        int next = openDirectoryAt(descriptor, nameOf(i).pointer);
        if (descriptor != _top)
            ::close(descriptor);
        if (next < 0 || !isDirectory(next, step.device, step.inode)) {
            if (next >= 0)
                ::close(next);
            throwMovedOut(String(StringDsc(_path.pointer, step.pathLength)));
        }
        descriptor = next;
    }
    return descriptor;
}

void TreeRemoval::leave() {
    int index = depth() - 1;
    Level child = level(index);
    Level parent = level(index - 1);
    String path(_path);
    String name = nameOf(index);
    int up = index == 1 ? _top : openDirectoryAt(_current, "..");
    if (up != _top && up >= 0 && !isDirectory(up, parent.device, parent.inode)) {
        ::close(up);
        up = -1;
    }
    // Its ".." differs from the directory it was entered from when it was moved while it was emptied.
    if (up < 0)
        up = reopenFromTop(index - 1);
    setCurrent(up);
    _levels.SetLength(_levels.length - static_cast<int>(sizeof(Level)));
    _names.SetLength(child.namesStart);
    _path.SetLength(parent.pathLength);
    if (::unlinkat(_current, name.pointer, AT_REMOVEDIR) == 0)
        return;
    int error = errno;
    if (error == ENOENT)
        return;
    if (error != ENOTDIR)
        throwFileError(error, withPath("Error removing directory ", path));
    // Replaced by something else since it was entered: that goes as it is, without being followed.
    if (retryInterrupted([&] { return ::unlinkat(_current, name.pointer, 0); }) != 0 && errno != ENOENT) {
        int unlinkError = errno;
        throwFileError(unlinkError, withPath("Error deleting file ", path));
    }
}

void TreeRemoval::removeEntry(const char* name) {
    int directory = openDirectoryAt(_current, name);
    if (directory >= 0) {
        _path = childPath(name);
        enter(directory);
        return;
    }
    int error = errno;
    if (error == ENOENT)
        return;
    if (!isNoDirectory(error))
        throwListingError(error, childPath(name));
    if (retryInterrupted([&] { return ::unlinkat(_current, name, 0); }) != 0 && errno != ENOENT) {
        int unlinkError = errno;
        throwFileError(unlinkError, withPath("Error deleting file ", childPath(name)));
    }
}

void TreeRemoval::readNames() {
    int descriptor = ::fcntl(_current, F_DUPFD_CLOEXEC, 0);
    DIR* opened = descriptor >= 0 ? ::fdopendir(descriptor) : nullptr;
    if (!opened) {
        int error = errno;
        if (descriptor >= 0)
            ::close(descriptor);
        throwListingError(error, _path);
    }
    DirectoryReader reader(opened, _path);
    try {
        while (struct dirent* entry = reader.next())
            _names.append(entry->d_name).append('\0');
    } catch (const IOException& exception) {
        // Removed by someone else while it was read: nothing left to remove in it.
        if (exception.getStatus() != ENOENT)
            throw;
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
    _knownFacts |= FactAll;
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

bool File::isSymbolicLink() const {
    if (_cacheEnabled && (_knownFacts & FactLink))
        return _symbolicLink;
    struct stat64 status;
    return retryInterrupted([&] { return ::lstat64(_path.pointer, &status); }) == 0 &&
           S_ISLNK(status.st_mode);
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
        TreeRemoval(directory, _path).run();
    else if (!isNoDirectory(errno) && errno != ENOENT)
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
    DirectoryReader directory(opened, _path);
    // The children's paths are built here rather than through File(parent, name), so that no counted
    // reference on this object is taken and dropped while listing.
    String childPath(_path);
    if (childPath.length > 0)
        childPath.append(File::separator);
    int prefixLength = childPath.length;
    while (struct dirent* entry = directory.next()) {
        if (::fnmatch(pattern.pointer, entry->d_name, 0) != 0)
            continue;
        childPath.SetLength(prefixLength);
        Ptr<File> child = new File(childPath.append(entry->d_name));
        if (flags & ListKeepDirectoryEntry)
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
    if (type != DT_UNKNOWN) {
        _symbolicLink = type == DT_LNK;
        _knownFacts |= FactLink;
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
