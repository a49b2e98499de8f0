// IOException and its subclasses: exceptions that carry a Status, the error
// of the failed input or output operation (usually errno).
//
// Like every exception of the tree they are values: thrown by value, caught by
// const reference, owning only copies of their texts. getMessage() shows the
// message alone when there is no status, else message + ", status = " + name.
#pragma once

#include "lang/Throwable.h"
#include "lib/status.h"

class IOException : public Exception {
public:
    IOException(const CString& message); // status StatusNoStatusCode
    IOException(const CString& message, Status status);
    IOException(const StringDsc& message, Status status);
    IOException(Status status); // message "IOException"

    Status getStatus() const { return _status; }
    String getMessage() const override;

private:
    Status _status;
};

class FileNotFoundException : public IOException {
public:
    using IOException::IOException;
};

class InterruptedIOException : public IOException {
public:
    InterruptedIOException(); // "I/O interrupted", status StatusNoStatusCode
    using IOException::IOException;
};

class SocketTimeoutException : public InterruptedIOException {
public:
    SocketTimeoutException(); // "Timed out", status ETIMEDOUT
    using InterruptedIOException::InterruptedIOException;
};
