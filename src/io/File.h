// File: a path in the file system as a reference-counted object, normalised
// once at construction, with the questions about its parts (name, extension,
// parent, child); File::Id names the file behind a path by device and inode.
// Made with new and owned through Ptr. The path never changes, so the path
// operations may run in several threads on one File; the file-system
// operations' status cache is not guarded and needs the caller's lock.
#pragma once

#include <sys/stat.h>

#include "lang/Object.h"
#include "lang/String.h"

class File : public Object {
public:
    class Id;

    static constexpr char separatorChar = '/';
    static const StringDsc separator; // "/"

    // A file whose path is normalize(path).
    explicit File(const StringDsc& path);

    // normalize(parent's path + "/" + name), or normalize(name) when the
    // parent is null or its path is empty.
    File(Ptr<const File> parent, const StringDsc& name);

    ~File() override;

    int hashCode() const override;
    bool equals(const Ptr<Object>& other) const override;

    // new File(this, name).
    virtual Ptr<File> newChild(const CString& name) const;
    // The part after the last '/', or the whole path if it has none.
    virtual String getName() const;
    // Of the name: the part before its last '.', or the whole name.
    virtual String getNameWithoutExtension() const;
    // Of the name: its last '.' and what follows; empty when it has no '.'.
    virtual String getExtension() const;
    virtual String getPath() const;
    // The path up to its last '/' as a new File (the root for /a); null when
    // the path has no '/', is empty or is the root.
    virtual Ptr<File> getParentFile() const;
    virtual bool isAbsolute() const;
    // True if the path contains '*', '?' or '['.
    virtual bool isWildcard() const;
    // True if the ids of both paths lie on the same device; throws what
    // File::Id::get throws.
    virtual bool isInSameFileSystemAs(Ptr<const File> other) const;
    // The paths compared as unsigned bytes: 1 or -1 at the first difference,
    // else this path's length minus the other's.
    virtual int compareTo(Ptr<File> other) const;

    // Throws InvalidFileNameException if the path holds a control character
    // (bytes 0 to 31). The argument is not used.
    void checkValid(int) const;
    Ptr<Id> getId() const;

    // The path rebuilt from its components: repeated and trailing slashes
    // dropped, "." dropped unless it is the only component, ".." dropped at
    // the root, and a component cancelled by a directly following "..".
    static String normalize(const StringDsc& text);
    static int rootSepPosition(const StringDsc& path);
    static bool isUnc(const StringDsc&);
    static bool hasDrive(const StringDsc&);

private:
    String _path;
};

class File::Id : public Object {
public:
    // A new id from stat of path (following symbolic links, repeated on
    // EINTR). Throws FileNotFoundException "Error obtaining id for file " +
    // path for a missing file, IOException with the same text and the errno
    // for any other failure.
    static Ptr<Id> get(const CString& path);

    ~Id() override;

    // The low 32 bits of the inode number exclusive-or those of the device.
    int hashCode() const override;
    // True for an id of the same inode on the same device.
    bool equals(const Ptr<Object>& other) const override;
    virtual bool isInSameFileSystemAs(Ptr<Id> other) const;

private:
    Id() = default;

    struct stat _status;
};
