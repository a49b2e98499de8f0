// Utf8BlockValidator: the vector form of the UTF-8 well-formedness test, written once for blocks
// of 16 bytes (SSSE3) and of 32 bytes (AVX2); private to the vector paths of Utf8Validation.
//
// Each width is instantiated only in its own source (Utf8ValidationSsse3.cpp,
// Utf8ValidationAvx2.cpp), which the build compiles for that instruction set. So the code here
// calls no inline function but the intrinsics, which are never emitted on their own: an inline
// function compiled for AVX2 could otherwise be the copy the linker keeps for code that runs on
// any processor. Pure functions; any thread.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

template <int blockBytes> class Utf8BlockValidator {
    static_assert(blockBytes == 16 || blockBytes == 32);

public:
    // True if [p, end) is ASCII and valid UTF-8 sequences.
    static bool wellFormed(const unsigned char* p, const unsigned char* end) {
        Utf8BlockValidator validator;
        for (; end - p >= blockBytes; p += blockBytes)
            validator.check(load(p));
        // The rest, padded with zero bytes: an ASCII byte after the end closes no open sequence,
        // so one left open at the end is a fault. This block is checked even when there is no rest.
        unsigned char rest[blockBytes] = {};
        if (end > p)
            memcpy(rest, p, static_cast<size_t>(end - p));
        validator.check(load(rest));
        return isZero(validator._faults);
    }

private:
    // Spelt out rather than __m128i and __m256i, whose attributes a template argument drops.
    typedef long long Vector16 __attribute__((vector_size(16)));
    typedef long long Vector32 __attribute__((vector_size(32)));
    using Vector = std::conditional_t<blockBytes == 32, Vector32, Vector16>;

    // Each pair of neighbouring bytes (the previous byte's two nibbles and the current byte's
    // high nibble) is classified by three 16-entry tables; a bit survives the AND of the three
    // lookups only for a faulty pair. Each bit stands for one kind of fault:
    static constexpr uint8_t tooShort = 1 << 0;         // a lead byte not followed by a continuation byte
    static constexpr uint8_t tooLong = 1 << 1;          // a continuation byte after an ASCII byte
    static constexpr uint8_t overlong3 = 1 << 2;        // E0 followed by 80..9F
    static constexpr uint8_t tooLarge = 1 << 3;         // F4 followed by 90..BF, or F5..FF by 90..BF
    static constexpr uint8_t surrogate = 1 << 4;        // ED followed by A0..BF
    static constexpr uint8_t overlong2 = 1 << 5;        // C0 or C1 followed by a continuation byte
    static constexpr uint8_t tooLarge1000 = 1 << 6;     // F5..FF followed by 80..8F
    static constexpr uint8_t overlong4 = 1 << 6;        // F0 followed by 80..8F (shares the bit: lows differ)
    static constexpr uint8_t twoContinuations = 1 << 7; // a continuation byte after a continuation byte
    static constexpr uint8_t carry = tooShort | tooLong | twoContinuations;

    // By the previous byte's high nibble.
    static constexpr uint8_t previousHigh[16] = {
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
    static constexpr uint8_t previousLow[16] = {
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
    static constexpr uint8_t currentHigh[16] = {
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

    // The bytes of a whole block, for the constants that are not one byte repeated.
    struct Block {
        unsigned char bytes[blockBytes];
    };

    // The table in every 16-byte lane.
    static constexpr Block repeated(const uint8_t (&table)[16]) {
        Block result{};
        for (long place = 0; place < blockBytes; place++)
            result.bytes[place] = table[place % 16];
        return result;
    }

    // Per place of a block, the highest byte that needs no byte of the next block: a lead
    // byte in the last three places of a block is continued in the next one.
    static constexpr Block incompleteLimits = [] {
        Block result{};
        for (unsigned char& limit : result.bytes)
            limit = 0xFF;
        result.bytes[blockBytes - 3] = 0xF0 - 1;
        result.bytes[blockBytes - 2] = 0xE0 - 1;
        result.bytes[blockBytes - 1] = 0xC0 - 1;
        return result;
    }();
    static constexpr Block previousHighBlock = repeated(previousHigh);
    static constexpr Block previousLowBlock = repeated(previousLow);
    static constexpr Block currentHighBlock = repeated(currentHigh);

    Utf8BlockValidator()
        : _previousHighTable(load(previousHighBlock.bytes)), _previousLowTable(load(previousLowBlock.bytes)),
          _currentHighTable(load(currentHighBlock.bytes)), _incompleteLimits(load(incompleteLimits.bytes)),
          _previous(), _pendingIncomplete(), _faults() {}

    static Vector load(const unsigned char* p) {
        Vector bytes;
        memcpy(&bytes, p, sizeof bytes);
        return bytes;
    }

    static Vector splat(unsigned char byte) {
        // A scalar operand of a vector operation stands in every lane.
        return Vector() + static_cast<long long>(0x0101010101010101ull * byte);
    }

    static bool isZero(Vector v) {
        for (long lane = 0; lane < blockBytes / 8; lane++) {
            if (v[lane] != 0)
                return false;
        }
        return true;
    }

    // The instructions that differ between the two widths. pshufb looks up within each 16-byte
    // lane, so the tables stand in every lane (repeated()).
    static Vector lookup(Vector table, Vector indices) {
        if constexpr (blockBytes == 32)
            return _mm256_shuffle_epi8(table, indices);
        else
            return _mm_shuffle_epi8(table, indices);
    }

    // Per byte, a - b, or 0 where b is larger.
    static Vector subtractSaturated(Vector a, Vector b) {
        if constexpr (blockBytes == 32)
            return _mm256_subs_epu8(a, b);
        else
            return _mm_subs_epu8(a, b);
    }

    static bool isAscii(Vector block) {
        if constexpr (blockBytes == 32)
            return _mm256_movemask_epi8(block) == 0;
        else
            return _mm_movemask_epi8(block) == 0;
    }

    // The block moved shift bytes towards its end, the gap filled from the end of before.
    template <int shift> static Vector previousBytes(Vector block, Vector before) {
        if constexpr (blockBytes == 32) {
            // alignr works within 16-byte lanes: the upper lane's gap comes from the lower lane
            // of block, the lower one's from the upper lane of before.
            Vector straddle = _mm256_permute2x128_si256(before, block, 0x21);
            return _mm256_alignr_epi8(block, straddle, 16 - shift);
        } else {
            return _mm_alignr_epi8(block, before, 16 - shift);
        }
    }

    static Vector highNibbles(Vector bytes) {
        // Not the vector's own >>: on signed 64-bit lanes it is an arithmetic shift, which
        // AVX2 lacks. The mask drops what the shift brings in from the neighbouring byte.
        if constexpr (blockBytes == 32)
            return splat(0x0F) & _mm256_srli_epi16(bytes, 4);
        else
            return splat(0x0F) & _mm_srli_epi16(bytes, 4);
    }

    // The fault bits of a non-ASCII block that follows _previous.
    Vector faults(Vector block) const {
        Vector previous1 = previousBytes<1>(block, _previous);
        Vector pairFaults = lookup(_previousHighTable, highNibbles(previous1)) &
                            lookup(_previousLowTable, previous1 & splat(0x0F)) &
                            lookup(_currentHighTable, highNibbles(block));
        // The third and fourth bytes of a sequence are the continuations that follow one: there
        // the twoContinuations bit is required, elsewhere it is a fault.
        Vector third = subtractSaturated(previousBytes<2>(block, _previous), splat(0xE0 - 0x80));
        Vector fourth = subtractSaturated(previousBytes<3>(block, _previous), splat(0xF0 - 0x80));
        Vector required = (third | fourth) & splat(0x80);
        return pairFaults ^ required;
    }

    void check(Vector block) {
        if (isAscii(block)) {
            // An ASCII block: only a sequence left open by the block before can be wrong.
            _faults |= _pendingIncomplete;
        } else {
            _faults |= faults(block);
            _pendingIncomplete = subtractSaturated(block, _incompleteLimits);
        }
        _previous = block;
    }

    const Vector _previousHighTable, _previousLowTable, _currentHighTable, _incompleteLimits;
    Vector _previous;
    Vector _pendingIncomplete; // the lead bytes in the last three places of the last non-ASCII block
    Vector _faults;
};
