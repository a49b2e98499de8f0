/*
 * Raises the exceptions for Array's two failed checks, negative length and bad index.
 */
#include "util/Array.h"

#include "lang/String.h"
#include "lang/Throwable.h"

void throwNegativeSizeArray() {
    throw IllegalArgumentException(CString("Negative size array"));
}

void throwArrayIndexOutOfBounds(int length, int index) {
    throw ArrayIndexOutOfBoundsException(length, index);
}
