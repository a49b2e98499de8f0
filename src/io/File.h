// File: a path in the file system as a reference-counted object, normalised
// once at construction, with the questions about its parts (name, extension,
// parent, child); File::Id names the file behind a path by device and inode.
// Made with new and owned through Ptr. The path never changes, so the path
// operations may run in several threads on one File; the file-system
// operations' status cache is not guarded and needs the caller's lock.
#pragma once

#include <sys/stat.h>

#include "io/SecurityAttr.h"
#include "lang/Object.h"
#include "lang/String.h"
#include "util/BinaryTime.h"
#include "util/LinkedList.h"

class FileHandle;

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

    // The file-system operations (FileSystem.cpp). The queries never throw: a status that cannot be
    // read counts as a missing file. The others throw FileNotFoundException (status ENOENT) for a
    // missing path and IOException with the error for everything else.
    virtual bool exists() const;
    virtual bool isFile() const;
    virtual bool isDirectory() const;
    // Whether the name itself is a symbolic link (lstat: the link is not followed), a dangling one
    // too; false for a missing file. A file listed with ListKeepDirectoryEntry answers from what the
    // directory told, where it told the type.
    bool isSymbolicLink() const;
    // access() with R_OK, W_OK or X_OK succeeds.
    virtual bool isReadable() const;
    virtual bool isWritable() const;
    virtual bool isExecutable() const;
    // BinaryTime::zero() when the status cannot be read.
    virtual BinaryTime lastModified() const;
    // The size of a regular file; 0 for anything else and for a missing file.
    virtual long long length() const;
    virtual void setLength(long long length) const;
    // True if the ids of both paths lie on the same device; throws what
    // File::Id::get throws.
    virtual bool isInSameFileSystemAs(Ptr<const File> other) const;
    // Owner, group and the whole mode word (type bits included). Any failure is a FileNotFoundException.
    virtual Ptr<SecurityAttr> getSecurityAttr() const;
    // Creates the file only if it is missing (and closes it again); false when it exists.
    virtual bool createNewFile(Ptr<const SecurityAttr> attributes) const;
    // Creates the directory, 0700 without attributes; false when it exists. A new directory that
    // cannot be given the attributes' owner is removed again.
    virtual bool mkdir(Ptr<const SecurityAttr> attributes) const;
    // Removes a file, a symbolic link (never its target) or an empty directory.
    virtual void delet() const;
    // Removes a directory with everything below it, depth first, at any depth. A symbolic link is
    // removed alone, never followed, also when it replaces a directory of the tree while the removal
    // runs; an entry that vanishes meanwhile counts as removed. A directory on another file system, or
    // one that is a mount point (a bind mount of a directory of the same file system too), is refused
    // before it is read, untouched, with IOException "Error removing directory " + its path, status
    // EXDEV; a kernel that tells no mounts (before Linux 5.8) leaves only the device to tell. The top
    // itself may be a mount point: its contents are the tree. A directory moved out of the tree while it
    // is being emptied is emptied at its new place all the same, as rm -rf does: the removal works from
    // descriptors and checks no entry's place, so the directory stays where it was moved, empty, and the
    // removal goes on; when the way back can no longer be found from the top, it ends with IOException
    // "Error removing directory " + path + ": moved out of the tree", status ESTALE. A path with a ".."
    // after a name (lnk/..) is refused with IOException, as by listFiles.
    virtual void deleteTree() const;
    virtual void renameTo(Ptr<File> target) const;
    // The flag of listFiles that keeps what the directory told of each entry.
    enum { ListKeepDirectoryEntry = 1 };
    // listFiles("*", flags).
    virtual Ptr<LinkedList> listFiles(int flags) const;
    // The entries of the directory (never . and ..) whose names fnmatch accepts, unsorted. With
    // ListKeepDirectoryEntry the listed files answer existence, and their type where the directory told it,
    // without reading their status. A path with a ".." after a name (lnk/.., which leads wherever the link
    // leads) is refused with IOException: the children's paths would name other files.
    virtual Ptr<LinkedList> listFiles(const CString& pattern, int flags) const;
    // Without a wildcard, this file alone; else the parent's entries that match the name. A path with
    // a ".." after a name is refused with IOException.
    virtual Ptr<LinkedList> expandWildcard() const;
    // The paths compared as unsigned bytes: 1 or -1 at the first difference,
    // else this path's length minus the other's.
    virtual int compareTo(Ptr<File> other) const;
    // Changes the owner where it differs; -1 leaves that part; both -1 does nothing.
    virtual void chown(long long user, long long group) const;
    virtual void chmod(unsigned mode) const;
    // The bytes available to unprivileged users on the path's file system.
    virtual long long getFreeSpace() const;
    virtual void open(FileHandle& handle, int mode, Ptr<const SecurityAttr> attributes) const;

    // 0 when the status cache holds the facts (1 existence, 2 type, 4 modification time, 8 size,
    // 16 owner and permissions); else reads the status: 0, or the error number of the failed read.
    int getStat(int facts) const;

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
    // The status can be had for the facts and the file exists.
    bool hasStatus(int facts) const;
    // Enables the status cache with what a directory entry of this type told.
    void keepDirectoryEntry(unsigned char type);

    String _path;
    // The status cache of the file-system operations.
    mutable bool _cacheEnabled = false;
    mutable int _knownFacts = 0;
    mutable bool _exists = false;
    mutable bool _symbolicLink = false; // the name's own type, which the followed status cannot tell
    mutable struct stat64 _status = {};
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
