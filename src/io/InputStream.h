// InputStream and ResettableInputStream: the library's interfaces of a source of bytes, the second with
// a position that can be marked and returned to.
//
// Abstract classes without data; an implementation owns whatever it reads from. An object is used by one
// thread at a time.
#pragma once

class InputStream {
public:
    virtual ~InputStream();

    // Reads at most size bytes into buffer; returns the count, or -1 at the end of the input (never 0).
    virtual int read(char* buffer, int size) = 0;

    // Reads and drops up to count bytes, in reads of at most 256 bytes, and returns how many it dropped
    // (fewer at the end of the input). A negative count throws IllegalArgumentException "Negative skip.".
    virtual long long skip(long long count);
};

class ResettableInputStream : public InputStream {
public:
    // Remembers the current position for reset(); readLimit bounds nothing. A negative readLimit throws
    // IllegalArgumentException.
    virtual void mark(int readLimit) = 0;

    // Returns to the marked position; IllegalStateException when none was marked.
    virtual void reset() = 0;

    // The offset of the next byte read.
    virtual long long getPosition() const = 0;
};
