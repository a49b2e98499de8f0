#include "util/ByteSearch.h"

void callEach(const char* p, size_t length) {
    static_cast<void>(ByteSearch::findAny(p, length, 'a', 'b', 'c'));
    static_cast<void>(ByteSearch::findAnyScalar(p, length, 'a', 'b', 'c'));
    if (ByteSearch::hasVectorPath('a', 'b', 'c'))
        static_cast<void>(ByteSearch::findAnyVector(p, length, 'a', 'b', 'c'));
}
