// Utf8: measuring, validating, decoding and encoding single UTF-8 sequences
// under RFC 3629 (at most four bytes, no overlong forms, no surrogates,
// nothing above U+10FFFF).
// A sequence is given as its first byte and the end of the buffer (one past
// its last byte); nothing at or beyond the end is read. Only sequence()
// allocates. All functions are pure and reentrant.
#pragma once

#include <bit>

#include "lang/String.h"

class Utf8 {
public:
    // Length of the sequence that lead starts, from its leading one bits:
    // 1 to 6, or 0 for a continuation byte, 0xFE and 0xFF. Lengths 5 and 6
    // are recognised here but never valid.
    static int seqLength(const unsigned char& lead) {
        int ones = std::countl_one(lead);
        if (ones == 0)
            return 1;
        return ones == 1 || ones > 6 ? 0 : ones;
    }

    // True if a complete, valid sequence starts at p; false when p is not
    // before end. Never throws.
    static bool isValidSeq(const unsigned char* p, const unsigned char* end);

    // Code point of the sequence at p. Throws Utf8Exception, checking in this
    // order: "buffer end before utf-8 sequence begin", "invalid utf-8 sequence
    // length", "unfinished utf-8 sequence", "invalid utf-8 encoding" (bad
    // continuation byte, five- and six-byte forms), "invalid utf-8 codepoint"
    // (overlong, surrogate, above U+10FFFF).
    static unsigned int seqCodepoint(const unsigned char* p, const unsigned char* end);

    // The 1 to 4 bytes that encode codepoint. Throws Utf8Exception "Invalid
    // utf-8 codepoint" for a surrogate or a value above U+10FFFF.
    static String sequence(unsigned int codepoint);

    // Length of the valid sequence at p, or 0 if none starts there (p must be
    // before end). The one validity test behind isValidSeq and the string
    // operations that walk UTF-8 text.
    static int validSeqLength(const unsigned char* p, const unsigned char* end);
};

// Assembles the code point of a sequence of length 1 to 4 from its payload
// bits without any check; other lengths give 0.
unsigned int seqCodepoint(const unsigned char* p, int length);
