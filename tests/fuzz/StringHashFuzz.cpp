// Holds every path of StringHash, and StringObject::hashCode, to the byte-wise rule, from every
// start within the first 32 bytes so that the loads fall at every alignment.
#include <cstdint>
#include <cstdlib>

#include "lang/StringHash.h"
#include "lang/StringObject.h"

namespace {

void check(bool condition) {
    if (!condition)
        abort();
}

void checkPaths(const char* p, size_t length) {
    const uint32_t expected = StringHash::hashByteWise(p, length);
    check(StringHash::hashScalar(p, length) == expected);
    check(StringHash::hash(p, length) == expected);
    check(!StringHash::hasVectorPath() || StringHash::hashVector(p, length) == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    const char* text = reinterpret_cast<const char*>(data);
    for (size_t start = 0; start < 32 && start <= size; start++)
        checkPaths(text + start, size - start);
    Ptr<StringObject> object = StringObject::New(StringDsc(text, static_cast<int>(size)));
    check(object->hashCode() == static_cast<int>(StringHash::hashByteWise(text, size)));
    return 0;
}
