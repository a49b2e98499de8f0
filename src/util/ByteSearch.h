// ByteSearch: the first byte of a text that is one of three given bytes, found in one pass.
//
// A search for several bytes at once, where one search per byte would read the text once for
// each: SSE2, which every x86-64 processor has, compares sixteen bytes with each of the three;
// the vector path (AVX-512 with VBMI, chosen at run time) looks each of sixty-four bytes up in a
// table indexed by its low six bits and compares it with what it finds there, which serves any
// three bytes whose low six bits differ. Every path gives the same answer. Pure functions; any thread.
#pragma once

#include <cstddef>

class ByteSearch {
public:
    ByteSearch() = delete;

    // The index of the first byte of [p, p + length) equal to a, b or c (which may repeat), or
    // length when there is none; the path fits the bytes and the processor.
    static size_t findAny(const char* p, size_t length, char a, char b, char c);

    // Sixteen bytes at a time with SSE2.
    static size_t findAnyScalar(const char* p, size_t length, char a, char b, char c);
    // Whether the processor runs the vector path and the distinct ones of a, b and c differ in
    // their low six bits.
    static bool hasVectorPath(char a, char b, char c);
    // Sixty-four bytes at a time; only where hasVectorPath(a, b, c) is true.
    static size_t findAnyVector(const char* p, size_t length, char a, char b, char c);
};
