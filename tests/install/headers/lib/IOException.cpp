#include "lib/IOException.h"

void callEach(const CString& text, const StringDsc& message) {
    const IOException plain(text);
    const IOException withStatus(text, Status(2));
    const IOException described(message, 2);
    const IOException statusOnly(Status(2));
    static_cast<void>(plain.getStatus());
    const String shown = plain.getMessage();
    const FileNotFoundException notFound(text, 2);
    const InterruptedIOException interrupted;
    const InterruptedIOException interruptedText(text);
    const SocketTimeoutException timeout;
    const SocketTimeoutException timeoutText(text, 110);
}
