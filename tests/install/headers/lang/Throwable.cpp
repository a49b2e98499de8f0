#include "lang/Throwable.h"

void callEach(const StringDsc& message, const CString& text) {
    Throwable throwable(message);
    Throwable copy(throwable);
    Throwable moved(static_cast<Throwable&&>(copy));
    copy = throwable;
    static_cast<void>(throwable.what());
    const String messageCopy = throwable.getMessage();
    const String shown = throwable.toString();
    const Exception exception(message);
    const RuntimeException runtime(text);
    const RuntimeException withStatus = RuntimeException::withStatus(text, 2);
    const IndexOutOfBoundsException index;
    const IndexOutOfBoundsException indexText(text);
    const StringIndexOutOfBoundsException stringIndex;
    const ArrayIndexOutOfBoundsException arrayIndex(4, 5);
    static_cast<void>(arrayIndex.getLength() + arrayIndex.getIndex());
    const IllegalArgumentException argument(text);
    const IllegalStateException state(text);
    const IllegalMonitorStateException monitor;
    const IllegalMonitorStateException monitorText(text);
    const NoSuchElementException element(text);
    const UnsupportedOperationException operation(text);
    const ParseException parse(message);
    const ParseException parseText(text);
    const InvalidFileNameException fileName(text);
    const InterruptedException interrupted;
    const InterruptedException interruptedText(message);
    const Utf8Exception utf8("text");
    const Error error(message);
    AssertionError assertion("condition", "file", 1);
    const AssertionError assertionText(message, "file", 1);
    AssertionError assertionCopy(assertion);
    assertionCopy = assertion;
    const String assertionMessage = assertion.getMessage();
    static_cast<void>(assertion.getCondition());
    static_cast<void>(assertion.getFile());
    static_cast<void>(assertion.getLine());
}
