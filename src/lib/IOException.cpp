/*
 * Gives I/O exceptions a Status and words it in their text. IOException stores message and status
 * apart and joins them whenever getMessage() runs, so the code stays readable through getStatus().
 * RuntimeException::withStatus() instead writes the status into the message once and keeps no
 * code.
 */
#include "lib/IOException.h"

#include "lang/String.h"

#include <cerrno>

namespace {

// Enough for ", status = " and the longest name, so the text grows once.
constexpr unsigned StatusSuffixRoom = 40;

} // namespace

IOException::IOException(const CString& message) : Exception(message), _status(StatusNoStatusCode) {}

IOException::IOException(const CString& message, Status status) : Exception(message), _status(status) {}

IOException::IOException(const StringDsc& message, Status status) : Exception(message), _status(status) {}

IOException::IOException(Status status) : Exception(CString("IOException")), _status(status) {}

String IOException::getMessage() const {
    const StringDsc text = messageText();
    // StatusNoStatusCode marks an absent status; StatusOk does not, and would show as ", status =
    // StatusOk".
    if (_status == StatusNoStatusCode)
        return String(text);
    String message;
    // ", status = " takes 11 characters and the longest table name 25, so the 36 fit in the 40
    // reserved.
    message.NeedMore(text.length + StatusSuffixRoom);
    message.append(text);
    appendStatusSuffix(message, _status);
    return message;
}

InterruptedIOException::InterruptedIOException() : IOException(CString("I/O interrupted")) {}

SocketTimeoutException::SocketTimeoutException() : InterruptedIOException(CString("Timed out"), ETIMEDOUT) {}

RuntimeException RuntimeException::withStatus(const CString& text, Status status) {
    String message;
    message.NeedMore(text.length + StatusSuffixRoom);
    message.append(text);
    appendStatusSuffix(message, status);
    return RuntimeException(message);
}
