// ByteSearch: the first byte of a text that is one of three given bytes, found in one pass.
//
// A search for several bytes at once, where one search per byte would read the text once for
// each: SSE2, which every x86-64 processor has, compares sixteen bytes with each of the three;
// the vector path (AVX-512 with VBMI, chosen at run time) looks each of sixty-four bytes up in a
// table indexed by its low six bits and compares it with what it finds there, which serves any
// three bytes whose low six bits differ; a text of up to sixty-four bytes is one masked block
// compared with each of the three (AVX-512BW), with no table to set up and no loop, its three
// masks or'ed before they leave the mask registers. Every path gives the same answer. Pure
// functions; any thread.
#pragma once

#include <immintrin.h>

#include <cstddef>

class ByteSearch {
public:
    ByteSearch() = delete;

    // The index of the first byte of [p, p + length) equal to a, b or c (which may repeat), or
    // length when there is none; the path fits the bytes and the processor. Inline, so that a
    // short text costs one call: its search must not pay for the set-up of a long one's.
    static size_t findAny(const char* p, size_t length, char a, char b, char c) {
        if (length <= shortLength && hasShortPath())
            return findAnyShort(p, length, a, b, c);
        return findAnyLong(p, length, a, b, c);
    }
    // The path for texts beyond shortLength bytes, or without the one-block path.
    static size_t findAnyLong(const char* p, size_t length, char a, char b, char c);

    // Sixteen bytes at a time with SSE2.
    static size_t findAnyScalar(const char* p, size_t length, char a, char b, char c);
    // Whether the processor runs the vector path and the distinct ones of a, b and c differ in
    // their low six bits.
    static bool hasVectorPath(char a, char b, char c);
    // Sixty-four bytes at a time; only where hasVectorPath(a, b, c) is true.
    static size_t findAnyVector(const char* p, size_t length, char a, char b, char c);
    // Whether the processor runs the one-block path. The processor's features are read as they
    // stand, with no guard of a local static to pass: before the run-time library has read them
    // (only in a constructor that runs ahead of its own) they read as absent, which only costs the
    // other path.
    static bool hasShortPath() {
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("bmi2");
    }
    // A text of at most shortLength bytes in one block; only where hasShortPath() is true.
    static size_t findAnyShort(const char* p, size_t length, char a, char b, char c);
    // The one block itself, for a caller compiled for the same features, which then searches a
    // short text inline, with no call: the text's bytes, and a bit for each of them.
    struct ShortBlock {
        __m512i bytes;
        __mmask64 inText;
    };
    __attribute__((target("avx512f,avx512bw,bmi2"))) static ShortBlock loadShort(const char* p,
                                                                                 size_t length) {
        // The bytes beyond the text are neither read nor matched; bzhi keeps all 64 bits for 64.
        const __mmask64 inText = _bzhi_u64(~0ull, static_cast<unsigned>(length));
        return {_mm512_maskz_loadu_epi8(inText, p), inText};
    }
    // Bit i is set where byte i of the block's text is byte.
    __attribute__((target("avx512f,avx512bw,bmi2"))) static __mmask64 bytesEqual(const ShortBlock& block,
                                                                                 char byte) {
        return _mm512_mask_cmpeq_epi8_mask(block.inText, block.bytes, _mm512_set1_epi8(byte));
    }
    // Sixty-four copies of a byte known when compiling, for a compare that reads them from
    // memory: _mm512_set1_epi8 builds them from an immediate through a general register, and on
    // a short text each move from a general register to the vector unit costs more than the
    // load that a compare does on the side (measured on Zen 5).
    struct alignas(64) Copies {
        char bytes[64];
    };
    static constexpr Copies copiesOf(char byte) {
        Copies copies{};
        for (char& copy : copies.bytes)
            copy = byte;
        return copies;
    }
    // Bit i is set where byte i of the block's text is the byte of copies.
    __attribute__((target("avx512f,avx512bw,bmi2"))) static __mmask64 bytesEqual(const ShortBlock& block,
                                                                                 const Copies& copies) {
        // Hidden from g++, which would otherwise see the constant and broadcast it after all.
        const Copies* inMemory = &copies;
        asm("" : "+r"(inMemory));
        return _mm512_mask_cmpeq_epi8_mask(block.inText, block.bytes, _mm512_load_si512(inMemory->bytes));
    }
    // The bits of a, b and c as one number: or'ed in mask registers, so that one move brings
    // them to a general register.
    __attribute__((target("avx512f,avx512bw,bmi2"))) static unsigned long long anyOf(__mmask64 a, __mmask64 b,
                                                                                     __mmask64 c) {
        return _cvtmask64_u64(_kor_mask64(_kor_mask64(a, b), c));
    }

    static constexpr size_t shortLength = 64;
};
