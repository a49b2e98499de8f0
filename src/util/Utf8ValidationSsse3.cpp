// The 16-byte vector path of Utf8Validation. This source alone is compiled for SSSE3 (the
// build sets -mssse3 on it); Utf8Validation calls it only where the processor has SSSE3.
#include "util/Utf8Validation.h"

#include "util/Utf8BlockValidator.h"

bool Utf8Validation::wellFormedSsse3(const unsigned char* p, const unsigned char* end) {
    return Utf8BlockValidator<16>::wellFormed(p, end);
}
