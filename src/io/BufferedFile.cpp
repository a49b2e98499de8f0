/*
 * Moves bytes between callers and a FileHandle through one block of memory that the input and
 * output sides use in turn. The _reading flag tells which side's state counts; toReading() and
 * toWriting() change sides, and restartAt() empties the active side once the handle has moved.
 * While reading, the handle may stand ahead of the logical position by the bytes read ahead; while
 * writing, it lags behind by the pending bytes. Code that relies on the handle's own position must
 * therefore flush or seek first.
 */
#include "io/BufferedFile.h"

#include <algorithm>
#include <climits>

#include "lang/MemoryHeap.h"
#include "lang/TerminationHandler.h"
#include "lang/Throwable.h"
#include "lib/IOException.h"

namespace {

// A fallback: open(), openStd() and swapHandle() allocate it when _bufferSize is still 0.
constexpr int DefaultBufferSize = 8192;

// The position of an open handle, 0 for a closed one or one without position (a pipe).
long long startOf(const FileHandle& handle) {
    if (!handle.isOpen())
        return 0;
    try {
        return handle.getPosition();
    } catch (const IOException&) {
        return 0;
    }
}

} // namespace

BufferedFile::~BufferedFile() {
    try {
        MemoryHeap::free(_buffer);
    } catch (const std::exception& exception) {
        // A destructor is noexcept, so an exception leaving it would end in std::terminate; die()
        // gets it instead.
        die(exception);
    }
}

void BufferedFile::checkOpen() const {
    if (!isOpen())
        throw IllegalStateException(CString("File not opened"));
}

void BufferedFile::toReading() {
    if (_reading)
        return;
    // The flush comes first: should it throw, _reading is still false and the output side stays in
    // charge.
    OutputBuffer::flush();
    InputBuffer::reset(OutputBuffer::_streamOffset);
    _reading = true;
}

void BufferedFile::toWriting() {
    if (!_reading)
        return;
    // With 100 bytes consumed of 8192 read from offset 0, the handle stands at 8192 and must go
    // back to 100, or the output would land behind the read-ahead. The flag changes last, so a
    // failing seek leaves the file in the reading state.
    OutputBuffer::_streamOffset = InputBuffer::getPosition();
    OutputBuffer::_write = OutputBuffer::_begin;
    _handle.seek(OutputBuffer::_streamOffset);
    _reading = false;
}

void BufferedFile::restartAt(long long offset) {
    if (_reading) {
        InputBuffer::reset(offset);
    } else {
        OutputBuffer::_streamOffset = offset;
        // Pending bytes are dropped here, not written; a caller that wants them in the file
        // flushes before it moves the handle.
        OutputBuffer::_write = OutputBuffer::_begin;
    }
}

void BufferedFile::initializeBuffer(int size) {
    // A buffer of no bytes could hold no line and no pending byte.
    if (size < 1)
        throw IllegalArgumentException(CString("invalid buffer size"));
    // Tested before the open check, so asking for the present size is accepted on an open file
    // too.
    if (size == _bufferSize)
        return;
    if (isOpen())
        throw IllegalStateException(CString("initializeBuffer called for open file"));
    // The new block is allocated before the old one is freed, so a failed allocation leaves the
    // old buffer in use.
    char* memory = static_cast<char*>(MemoryHeap::allocate(size));
    MemoryHeap::free(_buffer);
    _buffer = memory;
    _bufferSize = size;
    // Both sides get the same memory, which is why one must be emptied before the other is used.
    InputBuffer::setup(memory, size);
    OutputBuffer::_begin = OutputBuffer::_write = memory;
    OutputBuffer::_end = memory + size;
}

void BufferedFile::open(const CString& name, unsigned int mode, Ptr<const SecurityAttr> attr) {
    if (!_bufferSize)
        initializeBuffer(DefaultBufferSize);
    _handle.open(name, static_cast<int>(mode), attr);
    long long start = 0;
    if (mode & FileHandle::OpenAtEnd) {
        try {
            start = _handle.getPosition();
        } catch (const IOException&) {
            // A failed open must not leave the file open at an unknown position.
            _handle.close();
            throw;
        }
    }
    // Set before restartAt(), which picks the side to reset by this flag.
    _reading = false;
    restartAt(start);
}

void BufferedFile::openStd(FileStdFile which) {
    if (!_bufferSize)
        initializeBuffer(DefaultBufferSize);
    if (which != FileStdIn && which != FileStdOut && which != FileStdErr)
        throw IllegalArgumentException(CString("invalid FileStdFile for BufferedFile::openStd"));
    _handle.open(static_cast<FileHandle::StandardFileHandle>(which));
    // The position stays, but bytes left in the buffer from an earlier file must not reach this one.
    restartAt(getPosition());
}

void BufferedFile::swapHandle(FileHandle& other) {
    // Pending bytes belong to the old handle, so they must be written before it is given to other.
    if (isOpen())
        flush();
    if (!_bufferSize)
        initializeBuffer(DefaultBufferSize);
    _handle.swapHandle(other);
    _reading = false;
    restartAt(startOf(_handle));
}

bool BufferedFile::isOpen() const {
    return _handle.isOpen();
}

int BufferedFile::read(char* buffer, int size) {
    checkOpen();
    toReading();
    return InputBuffer::read(buffer, size);
}

bool BufferedFile::getBlock(char*& data, unsigned int& length, unsigned int maxLength) {
    checkOpen();
    toReading();
    // The buffer counts in int: a maxLength of 3000000000 is cut to INT_MAX, where a plain cast
    // would turn it negative.
    int count = InputBuffer::getBlock(data, static_cast<int>(std::min<unsigned int>(maxLength, INT_MAX)));
    if (count == -1)
        return false;
    length = count;
    return true;
}

bool BufferedFile::getTextLine(String& text) {
    checkOpen();
    toReading();
    return InputBuffer::getTextLine(text);
}

long long BufferedFile::skip(long long count) {
    if (count < 0)
        throw IllegalArgumentException(CString("Negative skip."));
    // Pending bytes must be in the file before its length is asked for, or the end would seem too
    // near. At position 90 of 100 bytes, a count of 20 moves 10 and returns 10.
    if (!_reading)
        flush();
    long long position = getPosition();
    // Never backwards: a position already past the end skips nothing.
    long long available = std::max(0LL, _handle.length() - position);
    long long skipped = std::min(count, available);
    seek(position + skipped);
    return skipped;
}

void BufferedFile::mark(int readLimit) {
    if (readLimit < 0)
        throw IllegalArgumentException(CString("Negative readLimit passed"));
    _mark = getPosition();
}

void BufferedFile::reset() {
    if (_mark == -1)
        throw IllegalStateException(CString("no position marked"));
    seek(_mark);
}

long long BufferedFile::getPosition() const {
    return _reading ? InputBuffer::getPosition() : OutputBuffer::_streamOffset;
}

void BufferedFile::seek(long long offset) {
    checkOpen();
    if (_reading) {
        // A target within the bytes read ahead needs no system call; any other falls through to
        // the handle.
        if (InputBuffer::trySeek(offset))
            return;
    } else {
        // Written before the handle moves, so that the pending bytes land at their own offset and
        // not at the new one.
        flush();
    }
    _handle.seek(offset);
    restartAt(offset);
}

void BufferedFile::seekEof() {
    checkOpen();
    // Pending output may lengthen the file, so it is written before the end is looked up.
    if (!_reading)
        flush();
    _handle.seekEof();
    restartAt(_handle.getPosition());
}

void BufferedFile::write(const StringDsc& data) {
    checkOpen();
    toWriting();
    OutputBuffer::write(data);
}

void BufferedFile::writeln(const StringDsc& text) {
    write(text);
    write(CString("\n", 1));
}

void BufferedFile::flush() {
    OutputBuffer::flush();
}

void BufferedFile::sync() {
    flush();
    _handle.sync();
}

void BufferedFile::truncate() {
    checkOpen();
    // The handle cuts at its own position. toWriting() takes back the read-ahead and flush() moves
    // past the pending bytes, so that the handle then stands at the logical position.
    toWriting();
    flush();
    _handle.truncate();
}

void BufferedFile::seekBackAndTruncate(long long offset) {
    checkOpen();
    toWriting();
    // Say 100 bytes are written and 20 pending, so the position is 120. Offset 110 lies in the
    // buffer: 10 pending bytes stay, and truncate() writes them and cuts at 110. Offset 50 takes
    // the branch below.
    if (!OutputBuffer::trySeekBackDiscarding(offset)) {
        // The offset lies before the pending bytes, which are all beyond it and go unwritten.
        _handle.seek(offset);
        restartAt(offset);
    }
    truncate();
}

void BufferedFile::discardUnflushedData() {
    // _streamOffset counts the pending bytes, so it goes back by their number: 120 with 20 pending
    // becomes 100, where the handle stands.
    OutputBuffer::_streamOffset -= OutputBuffer::_write - OutputBuffer::_begin;
    OutputBuffer::_write = OutputBuffer::_begin;
}

void BufferedFile::close() {
    try {
        flush();
    } catch (...) {
        _handle.close();
        throw;
    }
    _handle.close();
}

FileInfo BufferedFile::getFileInfo() const {
    return _handle.getFileInfo();
}

void BufferedFile::debugCloseFlushFails() {
    checkOpen();
    toWriting();
    OutputBuffer::write(CString("unsaved data"));
    // Closes the handle directly, since close() would flush the text first.
    _handle.close();
}

int BufferedFile::bufferRead(char* buffer, int size) {
    return _handle.read(buffer, size);
}

void BufferedFile::bufferWrite(const char* data, int length) {
    // One system write at a time: the buffer learns what each took, should a later one fail (a file
    // grown to its size limit, a full disk).
    while (length > 0) {
        // If 10000 bytes are due and the system takes 8192, bufferWritten() hears of 8192 at once
        // and the loop goes on with 1808. A failure then leaves the buffer knowing what is already
        // in the file.
        int count = _handle.writeSome(data, length);
        bufferWritten(count);
        data += count;
        length -= count;
    }
}
