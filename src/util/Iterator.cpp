/*
 * Throws on behalf of the header's template, keeping exception types out of it.
 */
#include "util/Iterator.h"

#include "lang/String.h"
#include "lang/Throwable.h"

void throwRemoveUnsupported() {
    throw UnsupportedOperationException(CString("remove unsupported"));
}
