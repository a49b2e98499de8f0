// Utf8Validation: the well-formedness test of whole UTF-8 texts behind StringDsc::isWellFormedUtf8,
// with vector paths beside the byte-wise one.
//
// Every path gives the same verdict for every text. The vector paths check a block at once by
// table lookups on the nibbles of its bytes: 32 bytes with AVX2, 16 with SSSE3; the scalar path
// skips ASCII 16 bytes at a time (SSE2) and walks the other sequences with Utf8::validSeqLength.
// The fastest path the processor runs is chosen once, at the first call. Pure functions; any thread.
#pragma once

class Utf8Validation {
public:
    Utf8Validation() = delete;

    enum class Path { scalar, ssse3, avx2 };
    // Every path, slowest first.
    static constexpr Path paths[] = {Path::scalar, Path::ssse3, Path::avx2};

    // True if [p, end) is ASCII and valid UTF-8 sequences; texts shorter than a few vector blocks
    // take the scalar path, the others chosenPath().
    static bool wellFormed(const unsigned char* p, const unsigned char* end);

    // The first byte at or after p that has its top bit set, or end.
    static const unsigned char* skipAscii(const unsigned char* p, const unsigned char* end);

    // Whether the processor runs path; the scalar path runs on any.
    static bool supports(Path path);
    // The fastest of the paths that the processor runs.
    static Path chosenPath();
    // The verdict of path alone, whatever the length of the text. Asserts supports(path).
    static bool wellFormedWith(Path path, const unsigned char* p, const unsigned char* end);
    // "scalar", "ssse3" or "avx2".
    static const char* nameOf(Path path);

private:
    static bool wellFormedOn(Path path, const unsigned char* p, const unsigned char* end);
    static bool wellFormedScalar(const unsigned char* p, const unsigned char* end);
    // Each in a source of its own, compiled for its instruction set.
    static bool wellFormedSsse3(const unsigned char* p, const unsigned char* end);
    static bool wellFormedAvx2(const unsigned char* p, const unsigned char* end);
};
