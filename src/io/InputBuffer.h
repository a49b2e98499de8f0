// InputBuffer: reads ahead from a source into memory and hands out blocks and lines without copying.
//
// Owns neither its memory nor its source: the owner hands it a block with setup() and implements
// bufferRead (and, for non-blocking use, bufferTryRead). Bytes handed out stay in memory, so a seek back
// into them needs no read. Pointers handed out are valid until the next call. One thread at a time.
#pragma once

class String;

class InputBuffer {
public:
    InputBuffer() = default;
    InputBuffer(const InputBuffer&) = delete;
    InputBuffer& operator=(const InputBuffer&) = delete;

protected:
    // Reads at most size bytes into buffer, waiting for data; returns the count (at least 1) or -1 at the
    // end of the input. A result of 0 breaks the contract and fails an assertion in the callers.
    virtual int bufferRead(char* buffer, int size) = 0;

    // As bufferRead without waiting: 0 when no data is available now. The default throws
    // UnsupportedOperationException "bufferTryRead not implemented".
    virtual int bufferTryRead(char* buffer, int size);

public:
    virtual ~InputBuffer();

    // Works on [memory, memory + size) from now on, empty; the stream offset is kept.
    void setup(char* memory, unsigned int size);

    // Empties the buffer; the byte at offset (where the owner has put the source) is read next.
    void reset(long long offset);

    // The offset in the source of the next byte handed out.
    long long getPosition() const { return _streamOffset; }

    // Moves to newOffset when it lies within the bytes in memory, both ends included, without reading;
    // false (nothing changed) otherwise. A negative offset throws IllegalArgumentException.
    bool trySeek(long long newOffset);

    // Points data at up to maxLength buffered bytes and returns their count; reads once, a whole buffer,
    // only when nothing is buffered. -1 at the end of the input; 0 for a maxLength of 0. A negative
    // maxLength throws IllegalArgumentException "negative maxLength".
    int getBlock(char*& data, int maxLength);

    // As getBlock, copying the bytes to buffer.
    int read(char* buffer, int length);

    // Points line at the next line, its LF included, and returns its length. A line longer than
    // maxLength, or than the whole buffer, comes in pieces without LF; the last line of the input may
    // lack its LF. -1 at the end of the input; 0 only when wait is false and no whole line is there yet
    // (the bytes stay buffered). A negative maxLength throws IllegalArgumentException.
    int getLine(char*& line, int maxLength, bool wait);
    int getLine(char*& line, int maxLength) { return getLine(line, maxLength, true); }
    int tryGetLine(char*& line, int maxLength) { return getLine(line, maxLength, false); }

    // Sets text to the next line without its LF or CR LF end; a CR elsewhere stays. False only at the end
    // of the input with nothing read.
    bool getTextLine(String& text);

protected:
    char* _begin = nullptr;
    char* _end = nullptr;
    char* _read = nullptr;       // next byte to hand out
    char* _write = nullptr;      // just past the last byte read from the source
    long long _streamOffset = 0; // offset in the source of the byte at _read

private:
    // Hands out count bytes from _read.
    int handOut(char*& data, int count);
    // Hands out every buffered byte and empties the buffer; the bytes stay in memory until the next read.
    int handOutAll(char*& data);
};
