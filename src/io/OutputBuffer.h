// OutputBuffer: collects output in memory and writes it to a sink in whole-buffer blocks.
//
// Owns neither its memory nor its sink: the owner sets _begin and _write to the start of its block and
// _end to its end, and implements bufferWrite. A block larger than the buffer goes to the sink straight
// from the caller's memory. Pending bytes are written only by filling the buffer or by flush(). One
// thread at a time.
#pragma once

#include "lang/String.h"

class OutputBuffer {
public:
    OutputBuffer() = default;
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

protected:
    // Writes all length bytes to the sink, or throws.
    virtual void bufferWrite(const char* data, int length) = 0;

public:
    virtual ~OutputBuffer();

    // Appends block; a buffer filled exactly is written at once. These three throw
    // IllegalArgumentException "negative length" for a descriptor of negative length.
    void write(const StringDsc& block);

    // Appends line and LF.
    void putLfLine(const StringDsc& line);

    // Appends line, CR and LF.
    void putCrlfLine(const StringDsc& line);

    // Writes the pending bytes, if any. The stream offset stays.
    void flush();

    // Drops the pending bytes from newOffset on, which are never written, and moves the stream offset
    // back to it; false (nothing changed) when bytes at newOffset were already written. Throws
    // IllegalArgumentException when newOffset is negative or beyond the stream offset.
    bool trySeekBackDiscarding(long long newOffset);

    // The offset just past the last byte accepted, written or pending; after a failed write, the bytes
    // that reached neither the buffer nor the sink are not counted.
    long long getPosition() const { return _streamOffset; }

protected:
    char* _begin = nullptr;
    char* _end = nullptr;
    char* _write = nullptr;      // just past the last pending byte
    long long _streamOffset = 0; // just past the last byte accepted

private:
    // Writes the whole buffer, which is full, and starts it afresh.
    void writeFullBuffer();
    // Appends one byte of a line end; the buffer is written when full before or after.
    void putLineEndByte(char c);
};
