#include "util/Array.h"

void callEach(int length, int index) {
    Ptr<Array<Ptr<Object>>> array(new Array<Ptr<Object>>(length));
    const Array<Ptr<Object>>& constant = *array;
    (*array)[index] = constant[index];
    static_cast<void>(array->length());
    if (length < 0)
        throwNegativeSizeArray();
    if (index >= length)
        throwArrayIndexOutOfBounds(length, index);
}
