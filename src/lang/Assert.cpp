/*
 * Ends a failed check by throwing AssertionError, with the condition text alone or with details
 * formatted behind it.
 */
#include "lang/Assert.h"

#include "lang/Format.h"
#include "lang/String.h"
#include "lang/Throwable.h"

void failAssertion(const char* condition, const char* file, int line) {
    throw AssertionError(condition, file, line);
}

void failAssertionChecked(const char* condition, const char* file, int line, const char* detailsFormat,
                          const FormatArgument* arguments) {
    String text(CString{condition});
    text.append("; ");
    // Appends to text, so the condition and "; " must already stand there: "`n > 0' false; n=0".
    FormatChecked(text, detailsFormat, arguments);
    throw AssertionError(text, file, line);
}
