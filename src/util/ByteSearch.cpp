#include "util/ByteSearch.h"

#include <immintrin.h>

#include <cstdint>
#include <initializer_list>

namespace {

bool processorHasVectorPath() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}

// The low six bits of a byte: its index in the vector path's table.
unsigned tableIndex(char c) {
    return static_cast<unsigned char>(c) & 63u;
}

bool clash(char x, char y) {
    return x != y && tableIndex(x) == tableIndex(y);
}

// The bytes of a block that are sought: each byte fetches the table's entry for its low six
// bits, and only the sought bytes find themselves there.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) __mmask64 matches(__m512i bytes, __m512i table) {
    // The zero-masking form with every lane kept: the plain one leaves g++ 12 warning that its
    // unused pass-through operand is uninitialised.
    return _mm512_cmpeq_epi8_mask(_mm512_maskz_permutexvar_epi8(~__mmask64{0}, bytes, table), bytes);
}

} // namespace

size_t ByteSearch::findAnyScalar(const char* p, size_t length, char a, char b, char c) {
    const __m128i wantA = _mm_set1_epi8(a);
    const __m128i wantB = _mm_set1_epi8(b);
    const __m128i wantC = _mm_set1_epi8(c);
    size_t i = 0;
    for (; length - i >= 16; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i found =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, wantA), _mm_cmpeq_epi8(bytes, wantB)),
                         _mm_cmpeq_epi8(bytes, wantC));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(found));
        if (mask)
            return i + static_cast<size_t>(__builtin_ctz(mask));
    }
    for (; i < length; i++)
        if (p[i] == a || p[i] == b || p[i] == c)
            return i;
    return length;
}

bool ByteSearch::hasVectorPath(char a, char b, char c) {
    static const bool processor = processorHasVectorPath();
    return processor && !clash(a, b) && !clash(a, c) && !clash(b, c);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t
ByteSearch::findAnyVector(const char* p, size_t length, char a, char b, char c) {
    // Entry i holds the sought byte whose low six bits are i, or i ^ 1, which no byte with those
    // low bits equals. Made in registers: a table stored byte by byte and loaded whole would wait
    // for the stores to drain, which a short text feels.
    __m512i table = _mm512_xor_si512(
        _mm512_set_epi64(0x3F3E3D3C3B3A3938, 0x3736353433323130, 0x2F2E2D2C2B2A2928, 0x2726252423222120,
                         0x1F1E1D1C1B1A1918, 0x1716151413121110, 0x0F0E0D0C0B0A0908, 0x0706050403020100),
        _mm512_set1_epi8(1));
    for (char sought : {a, b, c})
        table = _mm512_mask_set1_epi8(table, __mmask64{1} << tableIndex(sought), sought);
    size_t i = 0;
    // Two blocks per step, tested together: a hit is rare, and one branch serves both.
    for (; length - i >= 128; i += 128) {
        const __mmask64 first = matches(_mm512_loadu_si512(p + i), table);
        const __mmask64 second = matches(_mm512_loadu_si512(p + i + 64), table);
        if (first | second)
            return first ? i + static_cast<size_t>(__builtin_ctzll(first))
                         : i + 64 + static_cast<size_t>(__builtin_ctzll(second));
    }
    for (; i < length; i += 64) {
        // The last block may be short: the bytes beyond the text are neither read nor matched.
        const size_t rest = length - i;
        const __mmask64 inText = rest >= 64 ? ~__mmask64{0} : (__mmask64{1} << rest) - 1;
        const __mmask64 found = matches(_mm512_maskz_loadu_epi8(inText, p + i), table) & inText;
        if (found)
            return i + static_cast<size_t>(__builtin_ctzll(found));
    }
    return length;
}

__attribute__((target("avx512f,avx512bw,bmi2"))) size_t ByteSearch::findAnyShort(const char* p, size_t length,
                                                                                 char a, char b, char c) {
    const ShortBlock block = loadShort(p, length);
    const unsigned long long found = anyOf(bytesEqual(block, a), bytesEqual(block, b), bytesEqual(block, c));
    return found ? static_cast<size_t>(__builtin_ctzll(found)) : length;
}

size_t ByteSearch::findAnyLong(const char* p, size_t length, char a, char b, char c) {
    return hasVectorPath(a, b, c) ? findAnyVector(p, length, a, b, c) : findAnyScalar(p, length, a, b, c);
}
