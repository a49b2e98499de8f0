#include "util/Utf8Validation.h"

#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "util/Utf8.h"

namespace {

constexpr uint64_t highBitsOfWord = 0x8080808080808080ull;

// Texts shorter than this are checked byte-wise: the vector set-up would cost more.
constexpr long vectorMinimum = 64;

// The vector path classifies each pair of neighbouring bytes (the previous byte's two nibbles and
// the current byte's high nibble) by three 16-entry tables; a bit survives the AND of the three
// lookups only for a faulty pair. Each bit stands for one kind of fault:
constexpr uint8_t tooShort = 1 << 0;         // a lead byte not followed by a continuation byte
constexpr uint8_t tooLong = 1 << 1;          // a continuation byte after an ASCII byte
constexpr uint8_t overlong3 = 1 << 2;        // E0 followed by 80..9F
constexpr uint8_t tooLarge = 1 << 3;         // F4 followed by 90..BF, or F5..FF by 90..BF
constexpr uint8_t surrogate = 1 << 4;        // ED followed by A0..BF
constexpr uint8_t overlong2 = 1 << 5;        // C0 or C1 followed by a continuation byte
constexpr uint8_t tooLarge1000 = 1 << 6;     // F5..FF followed by 80..8F
constexpr uint8_t overlong4 = 1 << 6;        // F0 followed by 80..8F (shares the bit: lows differ)
constexpr uint8_t twoContinuations = 1 << 7; // a continuation byte after a continuation byte
constexpr uint8_t carry = tooShort | tooLong | twoContinuations;

// By the previous byte's high nibble.
constexpr uint8_t previousHigh[16] = {
    tooLong,
    tooLong,
    tooLong,
    tooLong,
    tooLong,
    tooLong,
    tooLong,
    tooLong,
    twoContinuations,
    twoContinuations,
    twoContinuations,
    twoContinuations,
    tooShort | overlong2,
    tooShort,
    tooShort | overlong3 | surrogate,
    tooShort | tooLarge | tooLarge1000 | overlong4,
};

// By the previous byte's low nibble.
constexpr uint8_t previousLow[16] = {
    carry | overlong3 | overlong2 | overlong4,
    carry | overlong2,
    carry,
    carry,
    carry | tooLarge,
    carry | tooLarge | tooLarge1000,
    carry | tooLarge | tooLarge1000,
    carry | tooLarge | tooLarge1000,
    carry | tooLarge | tooLarge1000,
    carry | tooLarge | tooLarge1000,
    carry | tooLarge | tooLarge1000,
    carry | tooLarge | tooLarge1000,
    carry | tooLarge | tooLarge1000,
    carry | tooLarge | tooLarge1000 | surrogate,
    carry | tooLarge | tooLarge1000,
    carry | tooLarge | tooLarge1000,
};

// By the current byte's high nibble.
constexpr uint8_t currentHigh[16] = {
    tooShort,
    tooShort,
    tooShort,
    tooShort,
    tooShort,
    tooShort,
    tooShort,
    tooShort,
    tooLong | overlong2 | twoContinuations | overlong3 | tooLarge1000 | overlong4,
    tooLong | overlong2 | twoContinuations | overlong3 | tooLarge,
    tooLong | overlong2 | twoContinuations | surrogate | tooLarge,
    tooLong | overlong2 | twoContinuations | surrogate | tooLarge,
    tooShort,
    tooShort,
    tooShort,
    tooShort,
};

__attribute__((target("avx2"))) __m256i tableOf(const uint8_t (&table)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

// The block shifted towards its end by `shift` bytes, the gap filled from the end of previous.
template <int shift> __attribute__((target("avx2"))) __m256i previousBytes(__m256i block, __m256i previous) {
    __m256i straddle = _mm256_permute2x128_si256(previous, block, 0x21);
    return _mm256_alignr_epi8(block, straddle, 16 - shift);
}

__attribute__((target("avx2"))) __m256i highNibbles(__m256i bytes) {
    return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
}

// The fault bits of a non-ASCII block that follows previous.
struct VectorChecker {
    __m256i previousHighTable, previousLowTable, currentHighTable, incompleteLimits;

    __attribute__((target("avx2"))) VectorChecker()
        : previousHighTable(tableOf(previousHigh)), previousLowTable(tableOf(previousLow)),
          currentHighTable(tableOf(currentHigh)),
          // A lead byte in the last three places needs bytes of the next block.
          incompleteLimits(_mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                            static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1),
                                            static_cast<char>(0xC0 - 1))) {}

    __attribute__((target("avx2"))) __m256i faults(__m256i block, __m256i previous) const {
        __m256i previous1 = previousBytes<1>(block, previous);
        __m256i pairFaults = _mm256_and_si256(
            _mm256_and_si256(
                _mm256_shuffle_epi8(previousHighTable, highNibbles(previous1)),
                _mm256_shuffle_epi8(previousLowTable, _mm256_and_si256(previous1, _mm256_set1_epi8(0x0F)))),
            _mm256_shuffle_epi8(currentHighTable, highNibbles(block)));
        // The third and fourth bytes of a sequence are the continuations that follow one: there
        // the twoContinuations bit is required, elsewhere it is a fault.
        __m256i third = _mm256_subs_epu8(previousBytes<2>(block, previous), _mm256_set1_epi8(0xE0 - 0x80));
        __m256i fourth = _mm256_subs_epu8(previousBytes<3>(block, previous), _mm256_set1_epi8(0xF0 - 0x80));
        __m256i required =
            _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
        return _mm256_xor_si256(pairFaults, required);
    }

    __attribute__((target("avx2"))) __m256i incomplete(__m256i block) const {
        return _mm256_subs_epu8(block, incompleteLimits);
    }
};

// The faults found so far in a text, block by block.
class VectorState {
public:
    __attribute__((target("avx2"))) VectorState()
        : _previous(_mm256_setzero_si256()), _pendingIncomplete(_mm256_setzero_si256()),
          _faults(_mm256_setzero_si256()) {}

    __attribute__((target("avx2"))) void check(__m256i block) {
        if (_mm256_movemask_epi8(block) == 0) {
            // An ASCII block: only a sequence left open by the block before can be wrong.
            _faults = _mm256_or_si256(_faults, _pendingIncomplete);
        } else {
            _faults = _mm256_or_si256(_faults, _checker.faults(block, _previous));
            _pendingIncomplete = _checker.incomplete(block);
        }
        _previous = block;
    }

    __attribute__((target("avx2"))) bool wellFormed() const { return _mm256_testz_si256(_faults, _faults); }

private:
    const VectorChecker _checker;
    __m256i _previous;
    __m256i _pendingIncomplete; // the lead bytes in the last three places of the last non-ASCII block
    __m256i _faults;
};

} // namespace

const unsigned char* Utf8Validation::skipAscii(const unsigned char* p, const unsigned char* end) {
    // Sixteen bytes at a time with SSE2, which every x86-64 processor has, then eight in a
    // word; mixed text is mostly ASCII.
    while (end - p >= 16) {
        if (int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))))
            return p + std::countr_zero(static_cast<unsigned>(high));
        p += 16;
    }
    while (end - p >= 8) {
        uint64_t word;
        memcpy(&word, p, sizeof word);
        if (uint64_t high = word & highBitsOfWord)
            return p + std::countr_zero(high) / 8; // little-endian: the lowest set bit is the first byte
        p += 8;
    }
    while (p < end && *p < 0x80)
        p++;
    return p;
}

bool Utf8Validation::wellFormedScalar(const unsigned char* p, const unsigned char* end) {
    for (;;) {
        p = skipAscii(p, end);
        if (p == end)
            return true;
        int sequenceLength = Utf8::validSeqLength(p, end);
        if (sequenceLength == 0)
            return false;
        p += sequenceLength;
    }
}

bool Utf8Validation::hasVectorPath() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

__attribute__((target("avx2"))) bool Utf8Validation::wellFormedVector(const unsigned char* p,
                                                                      const unsigned char* end) {
    VectorState state;
    for (; end - p >= 32; p += 32)
        state.check(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    // The rest, padded with zero bytes: an ASCII byte after the end closes no open sequence, so
    // one left open at the end is a fault. This block is checked even when there is no rest.
    alignas(32) unsigned char rest[32] = {};
    if (end > p)
        memcpy(rest, p, static_cast<size_t>(end - p));
    state.check(_mm256_load_si256(reinterpret_cast<const __m256i*>(rest)));
    return state.wellFormed();
}

bool Utf8Validation::wellFormed(const unsigned char* p, const unsigned char* end) {
    static const bool vector = hasVectorPath();
    if (vector && end - p >= vectorMinimum)
        return wellFormedVector(p, end);
    return wellFormedScalar(p, end);
}
