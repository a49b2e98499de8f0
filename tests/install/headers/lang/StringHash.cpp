#include "lang/StringHash.h"

void callEach(const char* p, size_t length) {
    static_cast<void>(StringHash::hash(p, length));
    static_cast<void>(StringHash::hashByteWise(p, length));
    static_cast<void>(StringHash::hashScalar(p, length));
    if (StringHash::hasVectorPath())
        static_cast<void>(StringHash::hashVector(p, length));
}
