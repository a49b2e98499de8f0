/*
 * Keeps a path as text, in the form normalize() gives it on construction, and answers questions
 * about it. Names, parents, order and equality come from the bytes of _path without a look at the
 * disk, so a File may name something that does not exist. getId() brings in the file system: it
 * calls stat and returns an Id, which compares by device and inode instead of by name. The
 * constructors do not call checkValid(), so a caller who wants control characters refused must do
 * so itself.
 */
#include "io/File.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "lang/SystemCall.h"
#include "lang/Throwable.h"
#include "lib/IOException.h"
#include "util/CharSet.h"

const StringDsc File::separator("/", 1);

namespace {

bool isDot(const StringDsc& component) {
    return component.length == 1 && component.pointer[0] == '.';
}

bool isDotDot(const StringDsc& component) {
    return component.length == 2 && component.pointer[0] == '.' && component.pointer[1] == '.';
}

// A cursor over the components of a path: the runs of bytes other than '/'.
class ComponentScanner {
public:
    // The text is held by reference and the components point into its bytes, so both must outlive
    // the scanner and what it returned.
    ComponentScanner(const StringDsc& text, int start) : _text(text), _position(start) {}

    // Moves to the next component; false when none is left.
    bool next(StringDsc& component) {
        // Skipping runs of slashes makes "a//b/" yield just "a" and "b".
        while (_position < _text.length && _text.pointer[_position] == '/')
            _position++;
        if (_position == _text.length)
            return false;
        int start = _position;
        while (_position < _text.length && _text.pointer[_position] != '/')
            _position++;
        component = StringDsc(_text.pointer + start, _position - start);
        return true;
    }

private:
    const StringDsc& _text;
    int _position;
};

int lastIndexOf(const StringDsc& text, char c) {
    // memrchr, a GNU extension, searches from the end. An empty text does not reach it, so its
    // pointer does not matter.
    const void* found = text.length > 0 ? memrchr(text.pointer, c, text.length) : nullptr;
    return found ? static_cast<int>(static_cast<const char*>(found) - text.pointer) : -1;
}

// The control characters a file name must not contain.
const CharSet& controlCharacters() {
    // Built at the first call, so it does not depend on the order of static initialisation either.
    static const CharSet set = CharSet::hexRanges("0-1f", 0);
    return set;
}

} // namespace

String File::normalize(const StringDsc& text) {
    bool absolute = rootSepPosition(text) == 0;
    String result;
    // separatorChar rather than separator: a File made by another static
    // initialiser must not depend on the order of initialisation.
    if (absolute)
        result.append(separatorChar);
    // Looks one component ahead, since whether a component is kept can depend on a ".." right
    // after it. "a/b/../c" appends "a", skips "b" with its "..", then appends "c", giving "a/c".
    ComponentScanner scanner(text, absolute ? 1 : 0);
    StringDsc component;
    bool more = scanner.next(component);
    bool first = true;    // no component has been looked at yet
    bool written = false; // a component has been appended
    while (more) {
        StringDsc next;
        bool hasNext = scanner.next(next);
        bool onlyComponent = first && !hasNext;
        first = false;
        // A "." goes unless it is the whole path, which would otherwise become empty. A ".." met
        // here in an absolute path goes too, so "/../a" gives "/a".
        bool drop = (isDot(component) && !onlyComponent) || (absolute && isDotDot(component));
        // A dropped component must not use up the "..": in "./.." the "." goes and the ".." stays.
        // Two ".." in a row do not cancel either, so "../../a" is kept as it is.
        if (!drop && hasNext && isDotDot(next) && !isDotDot(component)) {
            // The component and the ".." after it cancel; go on after both.
            more = scanner.next(component);
            continue;
        }
        if (!drop) {
            if (written)
                result.append(separatorChar);
            result.append(component);
            written = true;
        }
        component = next;
        more = hasNext;
    }
    return result;
}

File::File(const StringDsc& path) : _path(normalize(path)) {}

File::File(Ptr<const File> parent, const StringDsc& name) {
    // A null parent counts as one with the empty path.
    if (!parent.get() || parent->_path.length == 0) {
        // Without a parent path no separator is put in front, which would make a relative name
        // absolute.
        _path = normalize(name);
        return;
    }
    String joined(parent->_path);
    joined.append(separatorChar).append(name);
    // Normalized as a whole, so name can reach into the parent: "a" with "../b" gives "b". A
    // leading slash in name has no effect here: "/etc" with "/x" gives "/etc/x".
    _path = normalize(joined);
}

File::~File() = default;

int File::hashCode() const {
    // Unsigned, because the product may overflow and must wrap.
    unsigned int hash = 0;
    // Folding case is coarser than equals(), which compares exact bytes: "A" and "a" share a hash
    // but are unequal, while equal paths always share one. The cast matters because tolower() is
    // undefined for negative char values.
    for (int i = 0; i < _path.length; i++)
        hash = hash * 5 + static_cast<unsigned int>(tolower(static_cast<unsigned char>(_path.pointer[i])));
    return static_cast<int>(hash);
}

bool File::equals(const Ptr<Object>& other) const {
    // A null or an object of another class gives a null cast and so compares unequal.
    const File* file = dynamic_cast<const File*>(other.get());
    if (!file)
        return other.get() == this;
    return file->_path.length == _path.length &&
           memcmp(file->_path.pointer, _path.pointer, _path.length) == 0;
}

Ptr<File> File::newChild(const CString& name) const {
    return Ptr<File>(new File(Ptr<const File>(this), name));
}

String File::getName() const {
    int slash = lastIndexOf(_path, separatorChar);
    // Without a slash the index is -1, so the name starts at 0 and is the whole path. For "/" the
    // name is empty.
    return String(StringDsc(_path.pointer + slash + 1, _path.length - slash - 1));
}

String File::getNameWithoutExtension() const {
    String name = getName();
    // Searched in the name, not the path, so a dot in a directory name does not count. "a.tar.gz"
    // gives "a.tar", and ".profile" gives an empty string.
    int dot = lastIndexOf(name, '.');
    if (dot >= 0)
        name.SetLength(dot);
    return name;
}

String File::getExtension() const {
    String name = getName();
    int dot = lastIndexOf(name, '.');
    if (dot < 0)
        return String();
    // The dot belongs to the extension: "a.tar.gz" gives ".gz".
    return String(StringDsc(name.pointer + dot, name.length - dot));
}

String File::getPath() const {
    return _path;
}

Ptr<File> File::getParentFile() const {
    int slash = lastIndexOf(_path, separatorChar);
    // The root and a single relative component have no parent; callers must expect the null.
    if (slash < 0 || (_path.length == 1 && slash == 0))
        return Ptr<File>();
    // The slash is passed along so that the parent of "/a" is "/" and not the empty path; for
    // "a/b" normalize() removes it again.
    return Ptr<File>(new File(StringDsc(_path.pointer, slash + 1)));
}

bool File::isAbsolute() const {
    return rootSepPosition(_path) == 0;
}

bool File::isWildcard() const {
    return _path.firstIndexOf(0, '*', '?', '[') >= 0;
}

bool File::isInSameFileSystemAs(Ptr<const File> other) const {
    // Calls stat for both files, so it throws when either cannot be examined.
    return getId()->isInSameFileSystemAs(other->getId());
}

int File::compareTo(Ptr<File> other) const {
    const String& otherPath = other->_path;
    int shorter = _path.length < otherPath.length ? _path.length : otherPath.length;
    int difference = memcmp(_path.pointer, otherPath.pointer, shorter);
    if (difference != 0)
        return difference < 0 ? -1 : 1;
    // With an equal start the shorter path comes first: "ab" against "abcd" gives -2. Callers may
    // rely on the sign alone.
    return _path.length - otherPath.length;
}

void File::checkValid(int) const {
    try {
        controlCharacters().checkDoesntContain(_path, CString(""));
    } catch (const ParseException& e) {
        // The error is rethrown under another type so that the message can name the whole path.
        String message;
        message.append("Invalid file name \"").append(_path).append("\": ").append(e.getMessage());
        throw InvalidFileNameException(message);
    }
}

Ptr<File::Id> File::getId() const {
    // A fresh stat on each call: the Id is a snapshot and does not follow later changes to the
    // path.
    return Id::get(_path);
}

int File::rootSepPosition(const StringDsc& path) {
    // An index, not a truth value: 0 means absolute and -1 relative, so callers compare with 0.
    return path.length > 0 && path.pointer[0] == separatorChar ? 0 : -1;
}

bool File::isUnc(const StringDsc&) {
    return false;
}

bool File::hasDrive(const StringDsc&) {
    return false;
}

Ptr<File::Id> File::Id::get(const CString& path) {
    Ptr<Id> id(new Id());
    // stat follows symbolic links, so a link and its target get equal Ids.
    if (retryInterrupted([&] { return stat(path.pointer, &id->_status); }) != 0) {
        // Saved at once, because building the message may change errno.
        int error = errno;
        String message;
        message.append("Error obtaining id for file ").append(path);
        if (error == ENOENT)
            throw FileNotFoundException(message, Status(error));
        throw IOException(message, Status(error));
    }
    return id;
}

File::Id::~Id() = default;

int File::Id::hashCode() const {
    // Built from the two fields equals() compares, so equal Ids have equal hashes.
    return static_cast<int>(static_cast<unsigned int>(_status.st_ino) ^
                            static_cast<unsigned int>(_status.st_dev));
}

bool File::Id::equals(const Ptr<Object>& other) const {
    const Id* id = dynamic_cast<const Id*>(other.get());
    if (!id)
        return other.get() == this;
    // Both are needed, as an inode number is unique only within its device.
    return id->_status.st_ino == _status.st_ino && id->_status.st_dev == _status.st_dev;
}

bool File::Id::isInSameFileSystemAs(Ptr<Id> other) const {
    return other->_status.st_dev == _status.st_dev;
}
