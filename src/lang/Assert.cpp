#include "lang/Assert.h"

#include "lang/Format.h"
#include "lang/String.h"
#include "lang/Throwable.h"

#include <cstdarg>

void failAssertion(const char* condition, const char* file, int line) {
    throw AssertionError(condition, file, line);
}

void failAssertionVariadic(const char* condition, const char* file, int line, const char* detailsFormat,
                           ...) {
    String text(CString{condition});
    text.append("; ");
    {
        va_list arguments;
        va_start(arguments, detailsFormat);
        VaListEnd end(arguments);
        Format(text, detailsFormat, &arguments);
    }
    throw AssertionError(text, file, line);
}
