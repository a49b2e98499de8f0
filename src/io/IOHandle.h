// IOHandle: the interface of an object that owns one operating-system descriptor.
//
// Implementations own their descriptor: close() gives it back to the system,
// release() hands it to the caller. One handle is used by one thread at a time.
#pragma once

class IOHandle {
public:
    virtual ~IOHandle();

    // Reads at most size bytes; returns the count read, or -1 at the end of the input (never 0).
    virtual int read(char* buffer, int size) = 0;

    // Writes all length bytes.
    virtual void write(const char* data, int length) = 0;

    virtual bool isOpen() const = 0;

    // Gives the descriptor back to the system; does nothing on a closed handle.
    virtual void close() = 0;

    // Hands the descriptor over to the caller, who owns it from then on; the handle is closed afterwards.
    virtual int release() = 0;
};
