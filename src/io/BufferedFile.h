// BufferedFile: a file read and written through one memory buffer that serves both directions in turn.
//
// Owns its FileHandle and its buffer (8192 bytes unless initializeBuffer chose otherwise before the
// first open). The buffer holds either input read ahead or output not yet written, never both; pending
// output is written by flush(), close() or a change to reading. The destructor writes nothing: output
// still pending when a BufferedFile is destroyed without close() or flush() is lost, so call close()
// (or flush()) before the object goes. One thread at a time.
#pragma once

#include "io/FileHandle.h"
#include "io/FileInfo.h"
#include "io/InputBuffer.h"
#include "io/InputStream.h"
#include "io/OutputBuffer.h"
#include "io/OutputStream.h"
#include "io/SecurityAttr.h"
#include "lang/Object.h"
#include "lang/String.h"

// The standard streams for BufferedFile::openStd.
enum FileStdFile { FileStdIn = 0, FileStdOut = 1, FileStdErr = 2 };

// Operations that need an open file throw IllegalStateException "File not opened" on a closed one.
class BufferedFile : public ResettableInputStream,
                     public SeekableOutputStream,
                     private InputBuffer,
                     private OutputBuffer {
public:
    // Closed, without buffer, in the writing state, nothing marked.
    BufferedFile() = default;
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    // Frees the buffer and closes the file; pending output is not written.
    ~BufferedFile() override;

    // Reads at most size bytes, with at most one read from the file; -1 at the end of the file.
    int read(char* buffer, int size) override;

    // Moves forward by count bytes, stopping at the end of the file; returns how far it moved. A negative
    // count throws IllegalArgumentException "Negative skip.".
    long long skip(long long count) override;

    // Remembers the position for reset(); readLimit bounds nothing. A negative one throws
    // IllegalArgumentException "Negative readLimit passed".
    void mark(int readLimit) override;

    // Seeks to the marked position, which stays marked; IllegalStateException "no position marked"
    // without one.
    void reset() override;

    // The logical position: where the next byte is read or written, pending output counted.
    long long getPosition() const override;

    // Makes the buffer size bytes large; nothing when it has that size already. Throws
    // IllegalStateException "initializeBuffer called for open file" on an open file and
    // IllegalArgumentException for a size below 1.
    virtual void initializeBuffer(int size);

    // Opens the named file with FileHandle's mode bits; starts at the end with OpenAtEnd, else at 0.
    virtual void open(const CString& name, unsigned int mode, Ptr<const SecurityAttr> attr);

    // Opens a duplicate of a standard stream; IllegalArgumentException "invalid FileStdFile for
    // BufferedFile::openStd" for another value. The position is not reset.
    virtual void openStd(FileStdFile which);

    // Flushes an open file, then exchanges handles with other; the position becomes the new handle's
    // (0 when it is closed or has none).
    virtual void swapHandle(FileHandle& other);

    // Writes pending output and cuts the file at the current position.
    virtual void truncate();

    // Cuts the file at offset, which must not lie beyond the current position; pending bytes beyond it are
    // dropped unwritten.
    virtual void seekBackAndTruncate(long long offset);

    // Flushes and closes; the handle is closed also when the flush fails, whose exception passes on.
    virtual void close();

    virtual bool isOpen() const;

    // The next line without its LF or CR LF; false only at the end of the file with nothing read.
    virtual bool getTextLine(String& text);

    // Points data at up to maxLength bytes in the buffer, valid until the next call, and sets length to
    // their count; false at the end of the file.
    virtual bool getBlock(char*& data, unsigned int& length, unsigned int maxLength);

    // Buffers data for writing, at the logical position.
    void write(const StringDsc& data) override;

    // Writes the pending output.
    void flush() override;

    // Flushes, then has the system write the file's data to the device.
    virtual void sync();

    // Moves the logical position; within the bytes in the buffer no system call is made.
    void seek(long long offset) override;

    // Writes text and one LF.
    virtual void writeln(const StringDsc& text);

    virtual FileInfo getFileInfo() const;

    // A test aid: buffers "unsaved data" and closes the handle without writing it, so that the next
    // flush() or close() fails.
    virtual void debugCloseFlushFails();

    // Moves to the end of the file.
    void seekEof();

    // Drops the pending output unwritten; the position moves back over it.
    void discardUnflushedData();

protected:
    int bufferRead(char* buffer, int size) override;
    void bufferWrite(const char* data, int length) override;

private:
    void checkOpen() const;
    // Writes pending output and starts reading at the logical position.
    void toReading();
    // Puts the handle back at the logical position, undoing the read-ahead, for output.
    void toWriting();
    // The handle stands at offset now: the state's buffer starts afresh there.
    void restartAt(long long offset);

    FileHandle _handle;
    int _bufferSize = 0;
    char* _buffer = nullptr;
    bool _reading = false;
    long long _mark = -1;
};
