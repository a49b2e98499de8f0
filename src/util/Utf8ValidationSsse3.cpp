// The 16-byte vector path of Utf8Validation. This source alone is compiled for SSSE3 (the
// build sets -mssse3 on it); Utf8Validation calls it only where the processor has SSSE3.
#include "util/Utf8Validation.h"

#include <tmmintrin.h>

#include "util/Utf8BlockValidator.h"

namespace {

struct Ssse3Width {
    using Vector = __m128i;
    static constexpr long bytes = 16;

    static Vector load(const unsigned char* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static Vector table(const uint8_t (&entries)[16]) { return load(entries); }
    static Vector splat(unsigned char byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
    static Vector lookup(Vector entries, Vector indices) { return _mm_shuffle_epi8(entries, indices); }
    static Vector subtractSaturated(Vector a, Vector b) { return _mm_subs_epu8(a, b); }
    static int highBits(Vector v) { return _mm_movemask_epi8(v); }
    static bool isZero(Vector v) {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF;
    }
    template <int shift> static Vector previousBytes(Vector block, Vector before) {
        return _mm_alignr_epi8(block, before, 16 - shift);
    }
};

} // namespace

bool Utf8Validation::wellFormedSsse3(const unsigned char* p, const unsigned char* end) {
    return Utf8BlockValidator<Ssse3Width>::wellFormed(p, end);
}
