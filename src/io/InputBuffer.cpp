#include "io/InputBuffer.h"

#include <algorithm>
#include <cstring>

#include "lang/Assert.h"
#include "lang/String.h"
#include "lang/Throwable.h"

// The buffer's state in assertion texts.
#define BUFFER_STATE_FORMAT "this=0x%P, _read=0x%P, _write=0x%P, _begin=0x%P, _end=0x%P"
#define BUFFER_STATE this, _read, _write, _begin, _end

namespace {

// The longest piece getTextLine asks for: in practice, everything up to the next LF.
constexpr int TextLinePieceLength = 0xfffffff;

void checkMaxLength(int maxLength) {
    if (maxLength < 0)
        throw IllegalArgumentException(CString("negative maxLength"));
}

} // namespace

InputBuffer::~InputBuffer() = default;

int InputBuffer::bufferTryRead(char*, int) {
    throw UnsupportedOperationException(CString("bufferTryRead not implemented"));
}

void InputBuffer::setup(char* memory, unsigned int size) {
    _begin = _read = _write = memory;
    _end = memory + size;
}

void InputBuffer::reset(long long offset) {
    _read = _write = _begin;
    _streamOffset = offset;
}

bool InputBuffer::trySeek(long long newOffset) {
    if (newOffset < 0)
        throw IllegalArgumentException(CString("negative newOffset"));
    if (newOffset < _streamOffset - (_read - _begin) || newOffset > _streamOffset + (_write - _read))
        return false;
    _read += newOffset - _streamOffset;
    _streamOffset = newOffset;
    return true;
}

int InputBuffer::handOut(char*& data, int count) {
    data = _read;
    _read += count;
    _streamOffset += count;
    return count;
}

int InputBuffer::handOutAll(char*& data) {
    data = _read;
    int count = static_cast<int>(_write - _read);
    _streamOffset += count;
    _read = _write = _begin;
    return count;
}

// Reports of the checks below are matched on their places in src/io/InputBuffer, so each check names
// its line.
int InputBuffer::getLine(char*& line, int maxLength, bool wait) {
    checkMaxLength(maxLength);
    if (_read == _write)
        _read = _write = _begin;
    // Bytes before scan were searched for LF already.
    char* scan = _read;
    for (;;) {
        char* lf = scan < _write ? static_cast<char*>(memchr(scan, '\n', _write - scan)) : nullptr;
        if (lf)
            return handOut(line, static_cast<int>(std::min<long long>(maxLength, lf + 1 - _read)));
        scan = _write;
        if (_write - _read >= maxLength)
            return handOut(line, maxLength);
        if (_read > _begin) {
            // Make room for the rest of the line behind the bytes already in memory.
            long long shift = _read - _begin;
            memmove(_begin, _read, _write - _read);
            _read -= shift;
            _write -= shift;
            scan -= shift;
            ASSERT_AT(109, _read == _begin, BUFFER_STATE_FORMAT, BUFFER_STATE);
        }
        // A full buffer without LF: the line goes out in buffer-sized pieces.
        if (_write == _end)
            return handOutAll(line);
        ASSERT_AT(124, _write <= _end, BUFFER_STATE_FORMAT, BUFFER_STATE);
        int room = static_cast<int>(_end - _write);
        int count = wait ? bufferRead(_write, room) : bufferTryRead(_write, room);
        if (count < 1) {
            if (count == 0 && !wait)
                return 0;
            ASSERT_AT(134, count == -1, BUFFER_STATE_FORMAT "count=%d", BUFFER_STATE, count);
            // The end of the input: a last line without LF goes out as it is.
            return _write > _read ? handOutAll(line) : -1;
        }
        _write += count;
        ASSERT_AT(152, scan < _write, BUFFER_STATE_FORMAT "count=%d", BUFFER_STATE, count);
    }
}

int InputBuffer::getBlock(char*& data, int maxLength) {
    checkMaxLength(maxLength);
    if (maxLength == 0)
        return 0;
    if (_read == _write) {
        _read = _write = _begin;
        int count = bufferRead(_begin, static_cast<int>(_end - _begin));
        if (count == -1)
            return -1;
        ASSERT_AT(221, count <= (_end - _write), BUFFER_STATE_FORMAT ", count=%d", BUFFER_STATE, count);
        // A broken count of 0 or less leaves the pointers as they are for the check below.
        if (count > 0)
            _write += count;
    }
    ASSERT_AT(226, _write > _read, BUFFER_STATE_FORMAT, BUFFER_STATE);
    return handOut(data, static_cast<int>(std::min<long long>(maxLength, _write - _read)));
}

int InputBuffer::read(char* buffer, int length) {
    char* data;
    int count = getBlock(data, length);
    if (count > 0)
        memcpy(buffer, data, count);
    return count;
}

bool InputBuffer::getTextLine(String& text) {
    text.SetLength(0);
    // A CR that ends a piece without LF (a full buffer) ends the line only when an LF comes next.
    bool pendingCr = false;
    for (;;) {
        char* piece;
        int count = getLine(piece, TextLinePieceLength, true);
        if (count == -1) {
            if (pendingCr)
                text.SetLength(text.length - 1);
            return text.length > 0 || pendingCr;
        }
        if (count == 0)
            return true;
        if (pendingCr && count == 1 && piece[0] == '\n') {
            text.SetLength(text.length - 1);
            return true;
        }
        if (piece[count - 1] == '\n') {
            count--;
            if (count > 0 && piece[count - 1] == '\r')
                count--;
            text.append(StringDsc(piece, count));
            return true;
        }
        text.append(StringDsc(piece, count));
        pendingCr = piece[count - 1] == '\r';
    }
}
