#include "io/OutputBuffer.h"

#include <cstring>

#include "lang/Assert.h"
#include "lang/Throwable.h"

namespace {

bool noOverlap(const char* first, long long firstLength, const char* second, long long secondLength) {
    return String::noOverlap(first, firstLength, second, secondLength);
}

} // namespace

// Copies count bytes from source into the buffer at destination after checking that the source does not
// lie inside the buffer where the copy goes. The spelling of the check and its line are part of its
// report.
// clang-format off
#define COPY_INTO_BUFFER(reportedLine, destination, count, source) \
    ASSERT_AT(reportedLine, noOverlap((destination),(count),(source),(count))); \
    memcpy(destination, source, count)
// clang-format on

OutputBuffer::~OutputBuffer() = default;

namespace {

// A negative length would reach memcpy as a huge size.
int checkedLength(const StringDsc& text) {
    if (text.length < 0)
        throw IllegalArgumentException(CString("negative length"));
    return text.length;
}

} // namespace

void OutputBuffer::writePending() {
    int length = static_cast<int>(_write - _begin);
    _sinkProgress = 0;
    try {
        bufferWrite(_begin, length);
    } catch (...) {
        // The bytes the sink took are in the file: written again, they would be there twice.
        int written = _sinkProgress;
        ASSERT(written >= 0 && written <= length, "written=%d, length=%d", written, length);
        memmove(_begin, _begin + written, static_cast<size_t>(length - written));
        _write -= written;
        throw;
    }
    _write = _begin;
}

void OutputBuffer::writeDirect(const char* data, int length) {
    _sinkProgress = 0;
    try {
        bufferWrite(data, length);
    } catch (...) {
        _streamOffset += _sinkProgress;
        throw;
    }
    _streamOffset += length;
}

void OutputBuffer::putLineEndByte(char c) {
    if (_write == _end)
        writePending();
    *_write++ = c;
    _streamOffset++;
    if (_write == _end)
        writePending();
}

// The stream offset counts each byte as it enters the buffer or reaches the sink, so that after a failed
// write it still tells where the pending bytes end, and a seek back drops the right ones.

// Reports of the copy checks are matched on their places in src/io/OutputBuffer, so each check names
// its line: fillLine for the copy that fills the buffer, copyLine for the last one.
void OutputBuffer::putLine(const StringDsc& text, const char* ending, int fillLine, int copyLine) {
    const char* line = text.pointer;
    int length = checkedLength(text);
    // A line is written in whole buffers, never straight from the caller's memory.
    while (length > _end - _write) {
        int remaining = static_cast<int>(_end - _write);
        COPY_INTO_BUFFER(fillLine, _write, remaining, line);
        _write += remaining;
        _streamOffset += remaining;
        writePending();
        line += remaining;
        length -= remaining;
    }
    COPY_INTO_BUFFER(copyLine, _write, length, line);
    _write += length;
    _streamOffset += length;
    for (const char* c = ending; *c; c++)
        putLineEndByte(*c);
}

void OutputBuffer::putCrlfLine(const StringDsc& text) {
    putLine(text, "\r\n", 67, 77);
}

void OutputBuffer::putLfLine(const StringDsc& text) {
    putLine(text, "\n", 129, 139);
}

void OutputBuffer::write(const StringDsc& data) {
    const char* block = data.pointer;
    int length = checkedLength(data);
    if (length > _end - _write && _write > _begin) {
        int remaining = static_cast<int>(_end - _write);
        COPY_INTO_BUFFER(177, _write, remaining, block);
        _write += remaining;
        _streamOffset += remaining;
        writePending();
        block += remaining;
        length -= remaining;
    }
    if (length <= _end - _write) {
        COPY_INTO_BUFFER(188, _write, length, block);
        _write += length;
        _streamOffset += length;
        if (_write == _end && length > 0)
            writePending();
        return;
    }
    // More than a whole buffer with nothing pending: straight from the caller's memory.
    ASSERT_AT(202, _write == _begin, "this=0x%P, _write=0x%P, _begin=0x%P, _end=0x%P", this, _write, _begin,
              _end);
    writeDirect(block, length);
}

void OutputBuffer::flush() {
    if (_write != _begin)
        writePending();
}

bool OutputBuffer::trySeekBackDiscarding(long long newOffset) {
    if (newOffset < 0)
        throw IllegalArgumentException(CString("negative newOffset"));
    if (newOffset > _streamOffset) {
        String message(CString("attempted to seek \"back\" to "));
        message.append(newOffset).append(" from ").append(_streamOffset);
        throw IllegalArgumentException(message);
    }
    if (newOffset < _streamOffset - (_write - _begin))
        return false;
    _write -= _streamOffset - newOffset;
    _streamOffset = newOffset;
    return true;
}
