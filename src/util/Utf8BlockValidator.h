// Utf8BlockValidator: the vector form of the UTF-8 well-formedness test, written once for any
// vector width; private to the vector paths of Utf8Validation.
//
// A Width names the vector type and the few operations that differ between instruction sets
// (Utf8ValidationAvx2.cpp, Utf8ValidationSsse3.cpp). Each instantiation is compiled only in its
// width's source, built for that instruction set; so this header includes nothing that brings
// inline functions of its own, which the linker could otherwise share with code that runs on
// any processor. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <cstring>

// A Width provides:
//   Vector                            the vector type, with the built-in &, | and ^
//   bytes                             its size
//   load(p)                           bytes unaligned bytes from p
//   table(t)                          the 16-byte table t in every 16-byte lane
//   splat(b)                          b in every byte
//   lookup(table, indices)            per byte, the table entry its low nibble selects (pshufb)
//   subtractSaturated(a, b)           per byte, a - b or 0
//   highBits(v)                       the top bit of every byte, as an int (movemask)
//   isZero(v)                         whether no bit is set
//   previousBytes<shift>(v, before)   v moved shift bytes towards its end, filled from before's end
template <class Width> class Utf8BlockValidator {
public:
    // True if [p, end) is ASCII and valid UTF-8 sequences.
    static bool wellFormed(const unsigned char* p, const unsigned char* end) {
        Utf8BlockValidator validator;
        for (; end - p >= Width::bytes; p += Width::bytes)
            validator.check(Width::load(p));
        // The rest, padded with zero bytes: an ASCII byte after the end closes no open sequence,
        // so one left open at the end is a fault. This block is checked even when there is no rest.
        unsigned char rest[Width::bytes] = {};
        if (end > p)
            memcpy(rest, p, static_cast<size_t>(end - p));
        validator.check(Width::load(rest));
        return Width::isZero(validator._faults);
    }

private:
    using Vector = typename Width::Vector;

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

    // Per place of a block, the highest byte that needs no byte of the next block: a lead
    // byte in the last three places of a block is continued in the next one.
    struct BlockLimits {
        unsigned char limits[Width::bytes];
    };
    static constexpr BlockLimits incompleteLimits = [] {
        BlockLimits result{};
        for (unsigned char& limit : result.limits)
            limit = 0xFF;
        result.limits[Width::bytes - 3] = 0xF0 - 1;
        result.limits[Width::bytes - 2] = 0xE0 - 1;
        result.limits[Width::bytes - 1] = 0xC0 - 1;
        return result;
    }();

    Utf8BlockValidator()
        : _previousHighTable(Width::table(previousHigh)), _previousLowTable(Width::table(previousLow)),
          _currentHighTable(Width::table(currentHigh)),
          _incompleteLimits(Width::load(incompleteLimits.limits)), _previous(Width::splat(0)),
          _pendingIncomplete(Width::splat(0)), _faults(Width::splat(0)) {}

    static Vector highNibbles(Vector bytes) {
        // The shift crosses into the neighbouring byte; the mask drops what came from there.
        return Width::splat(0x0F) & (bytes >> 4);
    }

    // The fault bits of a non-ASCII block that follows _previous.
    Vector faults(Vector block) const {
        Vector previous1 = Width::template previousBytes<1>(block, _previous);
        Vector pairFaults = Width::lookup(_previousHighTable, highNibbles(previous1)) &
                            Width::lookup(_previousLowTable, previous1 & Width::splat(0x0F)) &
                            Width::lookup(_currentHighTable, highNibbles(block));
        // The third and fourth bytes of a sequence are the continuations that follow one: there
        // the twoContinuations bit is required, elsewhere it is a fault.
        Vector third = Width::subtractSaturated(Width::template previousBytes<2>(block, _previous),
                                                Width::splat(0xE0 - 0x80));
        Vector fourth = Width::subtractSaturated(Width::template previousBytes<3>(block, _previous),
                                                 Width::splat(0xF0 - 0x80));
        Vector required = (third | fourth) & Width::splat(0x80);
        return pairFaults ^ required;
    }

    void check(Vector block) {
        if (Width::highBits(block) == 0) {
            // An ASCII block: only a sequence left open by the block before can be wrong.
            _faults |= _pendingIncomplete;
        } else {
            _faults |= faults(block);
            _pendingIncomplete = Width::subtractSaturated(block, _incompleteLimits);
        }
        _previous = block;
    }

    const Vector _previousHighTable, _previousLowTable, _currentHighTable, _incompleteLimits;
    Vector _previous;
    Vector _pendingIncomplete; // the lead bytes in the last three places of the last non-ASCII block
    Vector _faults;
};
