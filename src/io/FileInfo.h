// FileInfo: a snapshot of a file's status record (the platform's 64-bit stat record).
//
// A plain value that owns nothing and is copied freely; it never changes after it was filled, so any
// thread may read it. It does not follow later changes of the file.
#pragma once

#include <sys/stat.h>

#include "lang/String.h"
#include "util/BinaryTime.h"

class FileInfo {
public:
    // The status of an open descriptor, retried while interrupted. Throws IOException "Error obtaining
    // file information" with the system's error.
    static FileInfo getByHandle(int descriptor);

    // The status of the named file, symbolic links followed, retried while interrupted. Throws
    // FileNotFoundException (ENOENT) or IOException, both "Error obtaining information on file " + name;
    // a dangling link is a missing file.
    static FileInfo getByName(const CString& name);

    // The size in bytes.
    long long getEof() const { return _status.st_size; }

    // Same inode on the same device.
    bool isSameFileAs(const FileInfo& other) const;

    bool inSameFileSystemAs(const FileInfo& other) const { return _status.st_dev == other._status.st_dev; }

    bool isDirectory() const { return S_ISDIR(_status.st_mode); }

    // Whether the name itself was a symbolic link (not followed), while the rest of the record is what
    // it leads to; by descriptor, whether the descriptor is a link's own (O_PATH | O_NOFOLLOW).
    bool isSymbolicLink() const { return _symbolicLink; }

    unsigned getOwnerUid() const { return _status.st_uid; }
    unsigned getOwnerGid() const { return _status.st_gid; }

    // The last modification, in whole seconds.
    BinaryTime getLastModificationTime() const;

    // The record itself, for what the operations above do not cover.
    const struct stat64& getStatus() const { return _status; }

    // An all-zero record, to be filled by assignment.
    FileInfo() : _status{} {}

private:
    struct stat64 _status;
    bool _symbolicLink = false;
};
