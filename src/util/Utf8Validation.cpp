/*
 * Tests whole texts for UTF-8 well-formedness, choosing between a byte-wise walk and vector code.
 * Short texts go straight to the scalar walk, which alternates between skipping ASCII and
 * measuring one sequence; longer ones go through wellFormedOn with the path that chosenPath has
 * cached. wellFormedWith enters the same dispatch with a path named by the caller.
 */
#include "util/Utf8Validation.h"

#include <emmintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "lang/Assert.h"
#include "util/Utf8.h"

namespace {

constexpr uint64_t highBitsOfWord = 0x8080808080808080ull;

// Texts shorter than this are checked byte-wise: the vector set-up would cost more.
constexpr long vectorMinimum = 64;

} // namespace

const unsigned char* Utf8Validation::skipAscii(const unsigned char* p, const unsigned char* end) {
    // Sixteen bytes at a time with SSE2, which every x86-64 processor has, then eight in a
    // word; mixed text is mostly ASCII.
    while (end - p >= 16) {
        // Bit i of the mask is the top bit of byte i, so a mask of 0x0008 means the first
        // non-ASCII byte is at p + 3.
        if (int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))))
            return p + std::countr_zero(static_cast<unsigned>(high));
        p += 16;
    }
    while (end - p >= 8) {
        uint64_t word;
        memcpy(&word, p, sizeof word);
        // If byte 2 is the first one beyond ASCII, the lowest set bit is 23, and 23 / 8 gives 2.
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
        // skipAscii stopped before end, so p[0] is readable; a nonzero length never reaches past
        // end, so p can meet end exactly.
        int sequenceLength = Utf8::validSeqLength(p, end);
        if (sequenceLength == 0)
            return false;
        p += sequenceLength;
    }
}

bool Utf8Validation::supports(Path path) {
    // Allows the query even during static initialisation, before the runtime's own constructors
    // may have run.
    __builtin_cpu_init();
    switch (path) {
    case Path::scalar:
        return true;
    case Path::ssse3:
        return __builtin_cpu_supports("ssse3");
    case Path::avx2:
        return __builtin_cpu_supports("avx2");
    }
    return false;
}

Utf8Validation::Path Utf8Validation::chosenPath() {
    // A function-local static is initialised once, even with several threads calling. As paths
    // runs from slowest to fastest, the last supported entry wins.
    static const Path chosen = [] {
        Path fastest = Path::scalar;
        for (Path path : paths) {
            if (supports(path))
                fastest = path;
        }
        return fastest;
    }();
    return chosen;
}

const char* Utf8Validation::nameOf(Path path) {
    switch (path) {
    case Path::scalar:
        return "scalar";
    case Path::ssse3:
        return "ssse3";
    case Path::avx2:
        return "avx2";
    }
    return "?";
}

// Does not check the processor: callers must pass a supported path, or the vector code may hit an
// illegal instruction.
bool Utf8Validation::wellFormedOn(Path path, const unsigned char* p, const unsigned char* end) {
    switch (path) {
    case Path::ssse3:
        return wellFormedSsse3(p, end);
    case Path::avx2:
        return wellFormedAvx2(p, end);
    case Path::scalar:
        break;
    }
    return wellFormedScalar(p, end);
}

bool Utf8Validation::wellFormedWith(Path path, const unsigned char* p, const unsigned char* end) {
    ASSERT(supports(path), "path=%s", nameOf(path));
    return wellFormedOn(path, p, end);
}

bool Utf8Validation::wellFormed(const unsigned char* p, const unsigned char* end) {
    if (end - p < vectorMinimum)
        return wellFormedScalar(p, end);
    return wellFormedOn(chosenPath(), p, end);
}
