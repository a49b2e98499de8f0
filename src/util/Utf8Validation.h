// Utf8Validation: the well-formedness test of whole UTF-8 texts behind StringDsc::isWellFormedUtf8,
// with a vector path beside the byte-wise one.
//
// Both paths give the same verdict for every text: the vector path (AVX2, chosen at run time
// when the processor has it) checks 32 bytes at once by table lookups on their nibbles, the
// scalar path skips ASCII 16 bytes at a time (SSE2) and walks the other sequences with
// Utf8::validSeqLength. Pure functions; any thread.
#pragma once

class Utf8Validation {
public:
    Utf8Validation() = delete;

    // True if [p, end) is ASCII and valid UTF-8 sequences; the path fits the text and the processor.
    static bool wellFormed(const unsigned char* p, const unsigned char* end);

    // The first byte at or after p that has its top bit set, or end.
    static const unsigned char* skipAscii(const unsigned char* p, const unsigned char* end);

    // The byte-wise path, on any processor.
    static bool wellFormedScalar(const unsigned char* p, const unsigned char* end);

    // Whether the processor runs the vector path.
    static bool hasVectorPath();
    // The vector path; only where hasVectorPath() is true.
    static bool wellFormedVector(const unsigned char* p, const unsigned char* end);
};
