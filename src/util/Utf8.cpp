/*
 * Validates, decodes and encodes one UTF-8 sequence at a time. validSeqLength gives its verdict
 * from byte limits alone and returns 0 on failure, while the throwing decoder works in steps so
 * that each kind of fault gets its own message. Those steps depend on their order: the lead byte
 * gives the length, the length is checked against the buffer, the continuation marks are tested,
 * and only then are the payload bits assembled and their range judged. Encoding goes the other way
 * and picks the shortest form that holds the code point.
 */
#include "util/Utf8.h"

#include "lang/String.h"
#include "lang/Throwable.h"

namespace {

// Smallest and largest code point that a sequence of each length may encode;
// anything below the smallest is an overlong form.
constexpr unsigned int smallestOfLength[5] = {0, 0, 0x80, 0x800, 0x10000};
// Only the four-byte limit can reject a decoded value: its 21 payload bits reach 0x1FFFFF, while
// shorter forms cannot exceed their entry.
constexpr unsigned int largestOfLength[5] = {0, 0x7F, 0x7FF, 0xFFFF, 0x10FFFF};

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

bool continuationsValid(const unsigned char* p, int length) {
    for (int i = 1; i < length; i++) {
        if (!isContinuation(p[i]))
            return false;
    }
    return true;
}

bool inRangeOfLength(unsigned int codepoint, int length) {
    if (codepoint < smallestOfLength[length] || codepoint > largestOfLength[length])
        return false;
    // Surrogates need a test of their own because they lie inside the three-byte range: ED A0 80
    // assembles to 0xD800.
    return codepoint < 0xD800 || codepoint > 0xDFFF;
}

} // namespace

// For example, E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
unsigned int seqCodepoint(const unsigned char* p, int length) {
    switch (length) {
    case 1:
        return p[0];
    case 2:
        return (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    case 3:
        return (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    case 4:
        return (p[0] & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    default:
        return 0;
    }
}

int Utf8::validSeqLength(const unsigned char* p, const unsigned char* end) {
    // Equivalent to assembling the code point and checking the range of its
    // length, but decided on the first two bytes: the lead fixes the length,
    // and the limits of the second byte exclude overlong forms, surrogates
    // and values above U+10FFFF. This is the hot loop of isWellFormedUtf8.
    unsigned char lead = p[0];
    if (lead < 0x80)
        return 1;
    // 80..BF are continuation bytes, and C0 and C1 could encode no more than 0x7F, which fits in
    // one byte.
    if (lead < 0xC2)
        return 0;
    if (lead < 0xE0)
        return end - p >= 2 && isContinuation(p[1]) ? 2 : 0;
    if (lead < 0xF0) {
        if (end - p < 3)
            return 0;
        // The limits sit at the edges of the range: E0 A0 80 is 0x800, and ED 9F BF is 0xD7FF, the
        // last value before the surrogates.
        unsigned char lowest = lead == 0xE0 ? 0xA0 : 0x80;
        unsigned char highest = lead == 0xED ? 0x9F : 0xBF;
        return p[1] >= lowest && p[1] <= highest && isContinuation(p[2]) ? 3 : 0;
    }
    if (lead < 0xF5) {
        if (end - p < 4)
            return 0;
        // Likewise F0 90 80 80 is 0x10000 and F4 8F BF BF is 0x10FFFF.
        unsigned char lowest = lead == 0xF0 ? 0x90 : 0x80;
        unsigned char highest = lead == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= lowest && p[1] <= highest && isContinuation(p[2]) && isContinuation(p[3]) ? 4 : 0;
    }
    return 0;
}

bool Utf8::isValidSeq(const unsigned char* p, const unsigned char* end) {
    // The bounds test must come first, since validSeqLength reads p[0] unconditionally.
    return p < end && validSeqLength(p, end) != 0;
}

unsigned int Utf8::seqCodepoint(const unsigned char* p, const unsigned char* end) {
    if (p >= end)
        throw Utf8Exception("buffer end before utf-8 sequence begin");
    int length = seqLength(*p);
    if (length == 0)
        throw Utf8Exception("invalid utf-8 sequence length");
    if (end - p < length)
        throw Utf8Exception("unfinished utf-8 sequence");
    // Refusing lengths 5 and 6 here also keeps inRangeOfLength inside its five-entry tables.
    if (length > 4 || !continuationsValid(p, length))
        throw Utf8Exception("invalid utf-8 encoding");
    unsigned int codepoint = ::seqCodepoint(p, length);
    if (!inRangeOfLength(codepoint, length))
        throw Utf8Exception("invalid utf-8 codepoint");
    return codepoint;
}

String Utf8::sequence(unsigned int codepoint) {
    char bytes[4];
    int length;
    if (codepoint < 0x80) {
        bytes[0] = static_cast<char>(codepoint);
        length = 1;
    } else if (codepoint < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | codepoint >> 6);
        bytes[1] = static_cast<char>(0x80 | (codepoint & 0x3F));
        length = 2;
    } else if (codepoint < 0x10000) {
        if (codepoint >= 0xD800 && codepoint <= 0xDFFF)
            throw Utf8Exception("Invalid utf-8 codepoint");
        bytes[0] = static_cast<char>(0xE0 | codepoint >> 12);
        bytes[1] = static_cast<char>(0x80 | (codepoint >> 6 & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (codepoint & 0x3F));
        length = 3;
    } else if (codepoint <= 0x10FFFF) {
        bytes[0] = static_cast<char>(0xF0 | codepoint >> 18);
        bytes[1] = static_cast<char>(0x80 | (codepoint >> 12 & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (codepoint >> 6 & 0x3F));
        bytes[3] = static_cast<char>(0x80 | (codepoint & 0x3F));
        length = 4;
    } else {
        throw Utf8Exception("Invalid utf-8 codepoint");
    }
    String result;
    // The length is passed along because bytes has no terminator and code point 0 is itself a zero
    // byte.
    result.append(StringDsc(bytes, length));
    return result;
}
