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
    // Writes all length bytes to the sink, or throws. A sink that writes in pieces reports each piece
    // through bufferWritten, so that a failure after some of them writes only the rest again.
    virtual void bufferWrite(const char* data, int length) = 0;

    // For bufferWrite: count more bytes of the block it was given have reached the sink.
    void bufferWritten(int count) { _sinkProgress += count; }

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
    int _sinkProgress = 0; // bytes of the current bufferWrite that reached the sink

    // Writes the pending bytes and starts the buffer afresh. When the sink fails, the bytes it took
    // leave the buffer before its exception passes on, and the rest stays pending.
    void writePending();
    // Writes length bytes straight from data; the stream offset counts the bytes the sink took, also
    // when it fails.
    void writeDirect(const char* data, int length);
    // Appends line and the bytes of ending; fillLine and copyLine are the lines its copy checks report.
    void putLine(const StringDsc& text, const char* ending, int fillLine, int copyLine);
    // Appends one byte of a line end; the buffer is written when full before or after.
    void putLineEndByte(char c);
};
