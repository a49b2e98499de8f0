// FileHandle: owns one open file descriptor together with the mode bits it was opened with.
//
// A plain value, not copied: a descriptor moves only through swapHandle() and release(). close() and the
// destructor drop the whole-file lock that open() took. No lock of its own: one thread at a time.
#pragma once

#include "io/FileInfo.h"
#include "io/IOHandle.h"
#include "io/SecurityAttr.h"
#include "lang/Object.h"
#include "lang/Resources.h"
#include "lang/String.h"

class FileHandle : public IOHandle {
public:
    // Open-mode bits, combined in one int.
    enum {
        OpenWrite = 0x01,         // read and write; without it read-only, and 0x02 and 0x04 do nothing
        OpenExisting = 0x02,      // with OpenWrite: an existing file may be opened
        OpenCreate = 0x04,        // with OpenWrite: a missing file is created
        OpenAtEnd = 0x08,         // start at the end of the file
        OpenLockExclusive = 0x10, // exclusive advisory lock on the whole file
        OpenLockShared = 0x20,    // shared advisory lock, when OpenLockExclusive is clear
        OpenLockWait = 0x40,      // wait for the lock instead of failing at once
        OpenPrefetch = 0x80,      // advise the kernel that the whole file is needed soon
    };

    enum StandardFileHandle { StdIn = 0, StdOut = 1, StdErr = 2 };

    // A closed handle, open mode 0.
    FileHandle() = default;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Closes as close() does; a failure ends the process through die().
    ~FileHandle() override;

    // Opens the named file with the mode bits above; attr gives owner and permissions of a file this
    // call creates (null: the process's owner and 0600). Throws IllegalStateException "File already
    // open" on an open handle, FileNotFoundException or IOException otherwise; after a failure the
    // handle is closed.
    void open(const CString& name, int mode, Ptr<const SecurityAttr> attr);

    // Owns a duplicate of a standard descriptor (open mode 0 for StdIn, OpenWrite for the others);
    // closing the handle closes only the duplicate.
    void open(StandardFileHandle which);

    bool isOpen() const override { return _descriptor != -1; }

    // One read of at most size bytes at the current position; -1 at end of file, also for a size of 0.
    // Retried while interrupted. A negative size throws IllegalArgumentException.
    int read(char* buffer, int size) override;

    // Writes all length bytes, retrying while interrupted; a length of 0 or less writes nothing.
    void write(const char* data, int length) override;
    void write(const StringDsc& text) { write(text.pointer, text.length); }

    // One write of at most length bytes, retried while interrupted; returns the count the system took,
    // at least 1, and 0 for a length of 0 or less. Throws IOException, with EIO when the system takes
    // nothing without an error.
    int writeSome(const char* data, int length);

    // Unlocks when the mode has a lock bit, then closes; the system's result is not reported. Closing a
    // closed handle does nothing.
    void close() override;

    // Hands the descriptor, and any lock on it, to the caller; the handle is closed afterwards. Throws
    // IllegalStateException on a closed handle.
    int release() override;

    // Exchanges open mode and descriptor with other.
    void swapHandle(FileHandle& other);

    // Flushes the file's data (not its metadata) to the device.
    void sync();

    long long getPosition() const;
    void seek(long long offset);
    void seekEof();

    // Cuts the file at the current position.
    void truncate();

    // The file's size in bytes, from the open descriptor.
    long long length() const;

    FileInfo getFileInfo() const;

    // The most one FileHandle uses: one file handle.
    static Resources getMaxResources();

    int getOpenMode() const { return _openMode; }

private:
    int _openMode = 0;
    int _descriptor = -1;
};
