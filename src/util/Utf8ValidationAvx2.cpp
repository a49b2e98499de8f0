// The 32-byte vector path of Utf8Validation. This source alone is compiled for AVX2 (the
// build sets -mavx2 on it); Utf8Validation calls it only where the processor has AVX2.
#include "util/Utf8Validation.h"

#include <immintrin.h>

#include "util/Utf8BlockValidator.h"

namespace {

struct Avx2Width {
    using Vector = __m256i;
    static constexpr long bytes = 32;

    static Vector load(const unsigned char* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static Vector table(const uint8_t (&entries)[16]) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries)));
    }
    static Vector splat(unsigned char byte) { return _mm256_set1_epi8(static_cast<char>(byte)); }
    // pshufb looks up within each 16-byte lane, hence table() fills both lanes.
    static Vector lookup(Vector entries, Vector indices) { return _mm256_shuffle_epi8(entries, indices); }
    static Vector subtractSaturated(Vector a, Vector b) { return _mm256_subs_epu8(a, b); }
    static int highBits(Vector v) { return _mm256_movemask_epi8(v); }
    static bool isZero(Vector v) { return _mm256_testz_si256(v, v); }
    // alignr works within lanes: the upper lane takes its gap from the lower lane of block, the
    // lower one from the upper lane of before.
    template <int shift> static Vector previousBytes(Vector block, Vector before) {
        Vector straddle = _mm256_permute2x128_si256(before, block, 0x21);
        return _mm256_alignr_epi8(block, straddle, 16 - shift);
    }
};

} // namespace

bool Utf8Validation::wellFormedAvx2(const unsigned char* p, const unsigned char* end) {
    return Utf8BlockValidator<Avx2Width>::wellFormed(p, end);
}
