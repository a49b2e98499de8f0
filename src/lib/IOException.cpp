#include "lib/IOException.h"

#include "lang/String.h"

#include <cerrno>

IOException::IOException(const CString& message) : Exception(message), _status(StatusNoStatusCode) {}

IOException::IOException(const CString& message, Status status) : Exception(message), _status(status) {}

IOException::IOException(const StringDsc& message, Status status) : Exception(message), _status(status) {}

IOException::IOException(Status status) : Exception(CString("IOException")), _status(status) {}

String IOException::getMessage() const {
    String message = Exception::getMessage();
    if (_status.getCode() != StatusNoStatusCode) appendStatusSuffix(message, _status);
    return message;
}

InterruptedIOException::InterruptedIOException() : IOException(CString("I/O interrupted")) {}

SocketTimeoutException::SocketTimeoutException() : InterruptedIOException(CString("Timed out"), ETIMEDOUT) {}

RuntimeException RuntimeException::withStatus(const CString& text, Status status) {
    String message(text);
    appendStatusSuffix(message, status);
    return RuntimeException(message);
}
