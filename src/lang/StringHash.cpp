#include "lang/StringHash.h"

#include <immintrin.h>

#include <cstring>

namespace {

// Texts shorter than this take the scalar path: below it the vector set-up costs more than it saves.
constexpr size_t vectorMinimum = 64;

// All arithmetic is unsigned, so that it wraps around modulo 2^32 without overflowing an int.
constexpr uint32_t powerOfFive(int exponent) {
    uint32_t power = 1;
    for (int i = 0; i < exponent; i++)
        power *= 5;
    return power;
}

// The byte as a signed 8-bit value, carried in 32 bits with wrap-around.
uint32_t signedByte(char c) {
    return static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(c)));
}

// Powers of five up to 5^16, for the weight of a tail of up to sixteen bytes.
struct PowersOfFive {
    uint32_t powers[17];

    constexpr PowersOfFive() : powers() {
        for (int n = 0; n <= 16; n++)
            powers[n] = powerOfFive(n);
    }
};

constexpr PowersOfFive powersOfFive;

// Sixteen zero bytes and sixteen 0xFF bytes: the sixteen from `rest` on keep the last `rest` bytes.
constexpr unsigned char keepLastMasks[32] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                             0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Pairs of 16-bit lanes (weight, 1), for a multiply-add that weighs the first of two neighbours.
__m128i weighFirstBy(int weight) {
    return _mm_set1_epi32(0x10000 | weight);
}

// The hash of sixteen bytes on their own: the first weighs 5^15, the last 1, and zero bytes in
// front weigh nothing. SSE2 multiply-adds weigh neighbouring bytes, then neighbouring pairs, then
// groups of four; each of those sums still fits in 16 bits, so the next multiply-add can take it.
uint32_t hashOfSixteen(__m128i bytes) {
    // Each byte twice in a 16-bit lane, shifted down arithmetically: the byte sign-extended.
    const __m128i low = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
    const __m128i high = _mm_srai_epi16(_mm_unpackhi_epi8(bytes, bytes), 8);
    const __m128i pairs =
        _mm_packs_epi32(_mm_madd_epi16(low, weighFirstBy(5)), _mm_madd_epi16(high, weighFirstBy(5)));
    const __m128i fours = _mm_madd_epi16(pairs, weighFirstBy(25));
    const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), weighFirstBy(625));
    const uint64_t both = static_cast<uint64_t>(_mm_cvtsi128_si64(eights));
    return static_cast<uint32_t>(both) * powerOfFive(8) + static_cast<uint32_t>(both >> 32);
}

__m128i loadSixteen(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

uint64_t loadEight(const char* p) {
    uint64_t word;
    memcpy(&word, p, sizeof word);
    return word;
}

// The hash of text that follows text whose hash is `hash`: hash * 5^length plus the text's own.
uint32_t continueScalar(uint32_t hash, const char* p, size_t length) {
    size_t i = 0;
    for (; length - i >= 16; i += 16)
        hash = hash * powerOfFive(16) + hashOfSixteen(loadSixteen(p + i));
    const size_t rest = length - i;
    if (rest == 0)
        return hash;
    const uint32_t weight = powersOfFive.powers[rest];
    if (length >= 16) {
        // The last sixteen bytes again, those already hashed set to zero.
        const __m128i keep = loadSixteen(reinterpret_cast<const char*>(keepLastMasks) + rest);
        return hash * weight + hashOfSixteen(_mm_and_si128(loadSixteen(p + length - 16), keep));
    }
    if (length >= 8) {
        // The text at the end of sixteen bytes: its last eight bytes, and its first length - 8
        // moved up to meet them.
        const uint64_t front = length > 8 ? loadEight(p) << 8 * (16 - length) : 0;
        return hash * weight + hashOfSixteen(_mm_set_epi64x(static_cast<long long>(loadEight(p + length - 8)),
                                                            static_cast<long long>(front)));
    }
    for (; i < length; i++)
        hash = hash * 5 + signedByte(p[i]);
    return hash;
}

// The weight of column t of a 64-byte block, 5^(63 - t): the block's last byte weighs 1.
struct ColumnWeights {
    alignas(32) uint32_t weights[64];

    constexpr ColumnWeights() : weights() {
        for (int t = 0; t < 64; t++)
            weights[t] = powerOfFive(63 - t);
    }
};

constexpr ColumnWeights columnWeights;

// Eight bytes as eight signed 32-bit lanes.
__attribute__((target("avx2"))) __m256i widenEight(const char* p) {
    return _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"))) uint32_t sumOfLanes(__m256i lanes) {
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}

// The hash of `blocks` 64-byte blocks, at least one. Column t (lane t % 8 of columns[t / 8]) sums
// byte t of every block by Horner's rule with 5^64; eight independent chains keep the multiplier
// busy, and the first block starts them.
__attribute__((target("avx2"))) uint32_t hashOfBlocks(const char* p, size_t blocks) {
    __m256i columns[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; j++)
        columns[j] = widenEight(p + 8 * j);
    const __m256i step = _mm256_set1_epi32(static_cast<int>(powerOfFive(64)));
    for (size_t block = 1; block < blocks; block++) {
        const char* blockStart = p + 64 * block;
#pragma GCC unroll 8
        for (int j = 0; j < 8; j++)
            columns[j] =
                _mm256_add_epi32(_mm256_mullo_epi32(columns[j], step), widenEight(blockStart + 8 * j));
    }
    __m256i weighted = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int j = 0; j < 8; j++) {
        const __m256i weights =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(columnWeights.weights + 8 * j));
        weighted = _mm256_add_epi32(weighted, _mm256_mullo_epi32(columns[j], weights));
    }
    return sumOfLanes(weighted);
}

} // namespace

uint32_t StringHash::hashByteWise(const char* p, size_t length) {
    uint32_t hash = 0;
    for (size_t i = 0; i < length; i++)
        hash = hash * 5 + signedByte(p[i]);
    return hash;
}

uint32_t StringHash::hashScalar(const char* p, size_t length) {
    return continueScalar(0, p, length);
}

bool StringHash::hasVectorPath() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

uint32_t StringHash::hashVector(const char* p, size_t length) {
    const size_t blocks = length / 64;
    if (blocks == 0)
        return continueScalar(0, p, length);
    return continueScalar(hashOfBlocks(p, blocks), p + 64 * blocks, length % 64);
}

uint32_t StringHash::hash(const char* p, size_t length) {
    // Short texts first: they are the common keys, and they need not look at the processor.
    if (length < vectorMinimum)
        return continueScalar(0, p, length);
    static const bool vector = hasVectorPath();
    return vector ? hashVector(p, length) : continueScalar(0, p, length);
}
