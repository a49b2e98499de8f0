// StringHash: the text hash behind StringObject::hashCode, hash = hash * 5 + byte over the bytes
// from first to last, each byte taken as signed, in 32 bits with wrap-around; 0 for no bytes.
//
// Every path gives the same value for every text. The hash is a sum of the bytes weighted by
// powers of 5, so pieces of a text can be hashed on their own and weighted afterwards: the scalar
// path hashes sixteen bytes at a time with SSE2 multiply-adds; the vector path (AVX2, chosen at
// run time when the processor has it) sums sixty-four columns of bytes 64 apart and weighs the
// columns at the end. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

class StringHash {
public:
    StringHash() = delete;

    // The hash of [p, p + length); the path fits the text and the processor.
    static uint32_t hash(const char* p, size_t length);

    // The rule itself, one byte after the other: the reference the faster paths are held to.
    static uint32_t hashByteWise(const char* p, size_t length);
    // Sixteen bytes at a time with SSE2, which every x86-64 processor has.
    static uint32_t hashScalar(const char* p, size_t length);

    // Whether the processor runs the vector path.
    static bool hasVectorPath();
    // Sixty-four bytes at a time; only where hasVectorPath() is true.
    static uint32_t hashVector(const char* p, size_t length);
};
