// OutputStream and SeekableOutputStream: the library's interfaces of a sink of bytes, the second with a
// position that can be set.
//
// Abstract classes without data; an implementation owns whatever it writes to. An object is used by one
// thread at a time.
#pragma once

#include "lang/String.h"

class OutputStream {
public:
    virtual ~OutputStream();

    // Accepts all of data; it may stay buffered until flush().
    virtual void write(const StringDsc& data) = 0;

    // Writes out everything accepted so far.
    virtual void flush() = 0;
};

class SeekableOutputStream : public OutputStream {
public:
    // The next byte written goes to offset.
    virtual void seek(long long offset) = 0;

    // The offset of the next byte written, buffered bytes counted.
    virtual long long getPosition() const = 0;
};
