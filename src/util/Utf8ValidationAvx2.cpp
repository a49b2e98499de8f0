// The 32-byte vector path of Utf8Validation. This source alone is compiled for AVX2 (the
// build sets -mavx2 on it); Utf8Validation calls it only where the processor has AVX2.
#include "util/Utf8Validation.h"

#include "util/Utf8BlockValidator.h"

bool Utf8Validation::wellFormedAvx2(const unsigned char* p, const unsigned char* end) {
    return Utf8BlockValidator<32>::wellFormed(p, end);
}
