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

void OutputBuffer::writeFullBuffer() {
    bufferWrite(_begin, static_cast<int>(_end - _begin));
    _write = _begin;
}

void OutputBuffer::putLineEndByte(char c) {
    if (_write == _end)
        writeFullBuffer();
    *_write++ = c;
    _streamOffset++;
    if (_write == _end)
        writeFullBuffer();
}

// The stream offset counts each byte as it enters the buffer or reaches the sink, so that after a failed
// write it still tells where the pending bytes end, and a seek back drops the right ones.

// The checks below have always been reported at these places of src/io/OutputBuffer, and reports are
// matched on them: each names its line.
void OutputBuffer::putCrlfLine(const StringDsc& text) {
    const char* line = text.pointer;
    int length = checkedLength(text);
    // A line is written in whole buffers, never straight from the caller's memory.
    while (length > _end - _write) {
        int remaining = static_cast<int>(_end - _write);
        COPY_INTO_BUFFER(67, _write, remaining, line);
        _write += remaining;
        _streamOffset += remaining;
        writeFullBuffer();
        line += remaining;
        length -= remaining;
    }
    COPY_INTO_BUFFER(77, _write, length, line);
    _write += length;
    _streamOffset += length;
    putLineEndByte('\r');
    putLineEndByte('\n');
}

void OutputBuffer::putLfLine(const StringDsc& text) {
    const char* line = text.pointer;
    int length = checkedLength(text);
    while (length > _end - _write) {
        int remaining = static_cast<int>(_end - _write);
        COPY_INTO_BUFFER(129, _write, remaining, line);
        _write += remaining;
        _streamOffset += remaining;
        writeFullBuffer();
        line += remaining;
        length -= remaining;
    }
    COPY_INTO_BUFFER(139, _write, length, line);
    _write += length;
    _streamOffset += length;
    putLineEndByte('\n');
}

void OutputBuffer::write(const StringDsc& data) {
    const char* block = data.pointer;
    int length = checkedLength(data);
    if (length > _end - _write && _write > _begin) {
        int remaining = static_cast<int>(_end - _write);
        COPY_INTO_BUFFER(177, _write, remaining, block);
        _write += remaining;
        _streamOffset += remaining;
        writeFullBuffer();
        block += remaining;
        length -= remaining;
    }
    if (length <= _end - _write) {
        COPY_INTO_BUFFER(188, _write, length, block);
        _write += length;
        _streamOffset += length;
        if (_write == _end && length > 0)
            writeFullBuffer();
        return;
    }
    // More than a whole buffer with nothing pending: straight from the caller's memory.
    ASSERT_AT(202, _write == _begin, "this=0x%P, _write=0x%P, _begin=0x%P, _end=0x%P", this, _write, _begin,
              _end);
    bufferWrite(block, length);
    _streamOffset += length;
}

void OutputBuffer::flush() {
    if (_write == _begin)
        return;
    bufferWrite(_begin, static_cast<int>(_write - _begin));
    _write = _begin;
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
