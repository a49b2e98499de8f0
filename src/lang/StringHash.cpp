#include "lang/StringHash.h"

#include <immintrin.h>

#include <array>
#include <cstring>

namespace {

// Texts shorter than this take the scalar path: below it the vector set-up costs more than it saves.
constexpr size_t vectorMinimum = 64;

// All arithmetic is unsigned, so that it wraps around modulo 2^32 without overflowing an int.
constexpr uint32_t powerOfFive(size_t exponent) {
    uint32_t power = 1;
    for (size_t i = 0; i < exponent; i++)
        power *= 5;
    return power;
}

// A table made at compile time: entry(i) at index i.
template <class Value, size_t size, class Entry> constexpr std::array<Value, size> tableOf(Entry entry) {
    std::array<Value, size> table{};
    for (size_t i = 0; i < size; i++)
        table[i] = static_cast<Value>(entry(i));
    return table;
}

// The weight of a tail of up to sixteen bytes.
constexpr auto powersOfFive = tableOf<uint32_t, 17>([](size_t n) { return powerOfFive(n); });

// Sixteen zero bytes, then sixteen 0xFF: the sixteen from `rest` on keep the last `rest` bytes.
constexpr auto keepLastMasks = tableOf<unsigned char, 32>([](size_t i) { return i < 16 ? 0 : 0xFF; });

// The weight of column t of a 64-byte block: the block's last byte weighs 1.
constexpr auto columnWeights = tableOf<uint32_t, 64>([](size_t t) { return powerOfFive(63 - t); });

// The byte as a signed 8-bit value, carried in 32 bits with wrap-around.
uint32_t signedByte(char c) {
    return static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(c)));
}

// Pairs of 16-bit lanes (weight, 1), for a multiply-add that weighs the first of two neighbours.
__m128i weighFirstBy(int weight) {
    return _mm_set1_epi32(0x10000 | weight);
}

// The hash of sixteen bytes on their own: the first weighs 5^15, the last 1, and zero bytes in
// front weigh nothing. Neighbouring bytes are weighed in 16-bit lanes, then SSE2 multiply-adds
// weigh neighbouring pairs and groups of four; each of those sums still fits in 16 bits, so the
// next multiply-add can take it.
uint32_t hashOfSixteen(__m128i bytes) {
    // A lane holds an earlier byte in its low half: shifted up and back it is sign-extended, and
    // the later byte is by a shift down.
    const __m128i earlier = _mm_srai_epi16(_mm_slli_epi16(bytes, 8), 8);
    const __m128i later = _mm_srai_epi16(bytes, 8);
    const __m128i pairs = _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(earlier, 2), earlier), later);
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

// The hash of text[0, length) from the hash of text[0, done): hash * 5^(length - done) plus the
// hash of the rest on its own. Inlined into each caller, which a short text's hash feels: a call
// would cost as much as the work.
__attribute__((always_inline)) inline uint32_t finishScalar(uint32_t hash, const char* text, size_t done, size_t length) {
    size_t i = done;
    for (; length - i >= 16; i += 16)
        hash = hash * powerOfFive(16) + hashOfSixteen(loadSixteen(text + i));
    const size_t rest = length - i;
    if (rest == 0)
        return hash;
    const uint32_t weight = powersOfFive[rest];
    if (length >= 16) {
        // The last sixteen bytes of the text again, those already hashed set to zero.
        const __m128i keep = loadSixteen(reinterpret_cast<const char*>(keepLastMasks.data()) + rest);
        return hash * weight + hashOfSixteen(_mm_and_si128(loadSixteen(text + length - 16), keep));
    }
    if (i == 0 && length >= 8) {
        // The whole text at the end of sixteen bytes: its last eight bytes, and its first
        // length - 8 moved up to meet them.
        const uint64_t front = length > 8 ? loadEight(text) << 8 * (16 - length) : 0;
        return hash * weight +
               hashOfSixteen(_mm_set_epi64x(static_cast<long long>(loadEight(text + length - 8)),
                                            static_cast<long long>(front)));
    }
    for (; i < length; i++)
        hash = hash * 5 + signedByte(text[i]);
    return hash;
}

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

// The hash of a 64-byte block's columns, each weighed by its place: the block's last byte weighs 1.
__attribute__((target("avx2"))) uint32_t weighColumns(const __m256i (&columns)[8]) {
    __m256i weighted = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int j = 0; j < 8; j++) {
        const __m256i weights =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columnWeights.data() + 8 * j));
        weighted = _mm256_add_epi32(weighted, _mm256_mullo_epi32(columns[j], weights));
    }
    return sumOfLanes(weighted);
}

// The hash of one 64-byte block, column t (lane t % 8 of columns[t / 8]) holding byte t.
__attribute__((target("avx2"))) uint32_t hashOfBlock(const char* p) {
    __m256i columns[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; j++)
        columns[j] = widenEight(p + 8 * j);
    return weighColumns(columns);
}

// The hash of `blocks` 64-byte blocks. Column t sums byte t of every block by Horner's rule with
// 5^64; eight independent chains keep the multiplier busy.
__attribute__((target("avx2"))) uint32_t hashOfBlocks(const char* p, size_t blocks) {
    // All columns start at zero, so that the loop is the only place that sets them: a first block
    // taken apart made g++ keep a second copy of each column and spill one of them.
    __m256i columns[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; j++)
        columns[j] = _mm256_setzero_si256();
    const __m256i step = _mm256_set1_epi32(static_cast<int>(powerOfFive(64)));
    for (const char* end = p + 64 * blocks; p != end; p += 64) {
#pragma GCC unroll 8
        for (int j = 0; j < 8; j++)
            columns[j] = _mm256_add_epi32(_mm256_mullo_epi32(columns[j], step), widenEight(p + 8 * j));
    }
    return weighColumns(columns);
}

} // namespace

uint32_t StringHash::hashByteWise(const char* p, size_t length) {
    uint32_t hash = 0;
    for (size_t i = 0; i < length; i++)
        hash = hash * 5 + signedByte(p[i]);
    return hash;
}

uint32_t StringHash::hashScalar(const char* p, size_t length) {
    return finishScalar(0, p, 0, length);
}

bool StringHash::hasVectorPath() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

uint32_t StringHash::hashVector(const char* p, size_t length) {
    const size_t blocks = length / 64;
    if (blocks == 0)
        return finishScalar(0, p, 0, length);
    // Texts of 64 to 127 bytes are common keys: their one block needs no Horner steps.
    return finishScalar(blocks == 1 ? hashOfBlock(p) : hashOfBlocks(p, blocks), p, 64 * blocks, length);
}

namespace {

// The hash of a text of vectorMinimum bytes or more, on the path the processor has. Apart from
// StringHash::hash, so that the short texts' path there saves and restores no registers.
__attribute__((noinline)) uint32_t hashLong(const char* p, size_t length) {
    static const bool vector = StringHash::hasVectorPath();
    return vector ? StringHash::hashVector(p, length) : finishScalar(0, p, 0, length);
}

} // namespace

uint32_t StringHash::hash(const char* p, size_t length) {
    // Short texts first: they are the common keys, and they need not look at the processor.
    if (length < vectorMinimum)
        return finishScalar(0, p, 0, length);
    return hashLong(p, length);
}
