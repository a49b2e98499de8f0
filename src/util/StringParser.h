// StringParser: a cursor over text from which typed values are read one after another.
//
// A plain value, copied freely: it holds only a descriptor of the caller's text, which must
// outlive it and must not change while it is in use. No operation allocates. Scans start
// exactly at the position, skip no white space and throw ParseException on bad input.
// The word scans (scanToken, scanList) are the exception: they skip leading white space and
// return new objects. A parser is used by one thread at a time.
#pragma once

#include "lang/String.h"
#include "util/CharSet.h"
#include "util/LinkedList.h"

class StringParser {
public:
    // Seconds returned by scanNeverOrTimeInterval() for "never".
    static constexpr unsigned never = 4294967295u;

    // Throws StringIndexOutOfBoundsException when start is below 0 or beyond the text's length.
    // Inline, so that a parser that only lives in its caller's loop stays in registers: handed
    // to an out-of-line constructor, its position would be stored and loaded around every scan.
    StringParser(const StringDsc& text, int start)
        : _text(text), _position(start), _countedUpTo(start), _lineNumber(1), _start(start) {
        if (start < 0 || start > text.length)
            throwStartOutOfBounds();
    }

    int getPosition() const { return _position; }
    bool atEnd() const { return _position >= _text.length; }

    // Moves count bytes, stopping at the end (and, going back, at the beginning).
    void advance(int count) {
        const long long position = static_cast<long long>(_position) + count;
        _position = position > _text.length ? _text.length : position < 0 ? 0 : static_cast<int>(position);
    }

    // The byte at the position (0-255), without moving. Throws IllegalStateException
    // "string too short" at end.
    unsigned char lookAhead() const;

    // Moves past c if it is the byte at the position; false (and no move) otherwise, also at end.
    template <typename T> bool skipChar(const T& c) {
        if (atEnd() || _text.pointer[_position] != c)
            return false;
        ++_position;
        return true;
    }

    // Skips runs of white space (space, tab, CR, LF) and comments, each running from
    // commentCharacter up to the next CR or LF. A commentCharacter beyond ASCII starts no comment.
    void skipCommentAndWhiteSpace(char commentCharacter);

    // The 1-based line of the position: 1 plus the line feeds from the start position up to it.
    // Counts only the line feeds passed since the previous call.
    int getLineNumber() const;

    // Digits, value 0 to 4294967295: "number missing", "unsigned number expected" (a '-'),
    // "number too large".
    unsigned scanUnsigned();
    // An optional '-' and digits, within the 64-bit range: "number missing", "number too large".
    long long scanInt64();
    // As scanInt64(), within the 32-bit range.
    int scanInt();
    // A prefix "true", "yes", "false" or "no" in any case: "boolean value missing".
    bool scanBoolean();
    // A number directly followed by one of bkmgt (any case) as its multiplier:
    // "invalid size multiplier", "number beyond range" (beyond 2^63 bytes).
    unsigned long long scanSize();
    // Seconds from numbers and the units w, d, h, m, s up to white space or end; a trailing
    // number counts as seconds. "time interval missing", "unexpected character in time interval",
    // "number too large" (beyond 4294967295 seconds).
    unsigned scanTimeInterval();
    // A prefix "never" in any case gives StringParser::never; otherwise scanTimeInterval().
    unsigned scanNeverOrTimeInterval();

    // The word scans (StringParserTokens.cpp).
    // After white space, a double-quoted string or the run of bytes up to the first delimiter
    // (not consumed; the run may be empty). Inside quotes nothing is special but the quote: two
    // in a row stand for one, a single one closes the token. Empty at end; "unbalanced quotes"
    // when the text ends inside quotes.
    String scanToken(CharSet delimiters);
    // Tokens separated by commas, with white space and '#' comments around them; the delimiters
    // are ',', '#' and white space. Stops, without consuming it, at the first byte after an item
    // that is no comma; empty for a text of blanks and comments. "Dangling ','" when the text
    // ends after a comma. The items are StringObjects, in the text's order; the caller includes
    // util/LinkedList.h.
    Ptr<LinkedList> scanList();
    // The first index at or after start (below 0 counts as 0) of c outside double-quoted parts
    // and not escaped by a backslash, or -1; a backslash inside quotes escapes too. '"' and
    // '\\' as c are never found. "unbalanced quotes" for an unclosed quote, "dangling
    // backslash" for a backslash that ends the text.
    static int indexOfBare(const StringDsc& text, int start, char c);

private:
    // A run of digits read by readDigits().
    struct Digits {
        const char* start;        // the first digit
        long length;              // digits in the run, leading zeros included
        unsigned long long value; // meaningless beyond 19 digits
    };

    // The number scans are inline, so that a caller's loop keeps the position in a register
    // instead of storing and reloading it around each call, which holds up the next scan.
    // Reads the run of digits at the position, whose first byte the caller has seen to be a
    // digit, and moves past it.
    Digits readDigits();
    // Adds the digits from p on to value, moving p past them.
    static void readMoreDigits(const char*& p, const char* end, unsigned long long& value);
    // Whether the run's value is above limit. Only a run with at least as many digits as the
    // limit can be, so the scans ask only then; leading zeros do not count, and a run of more
    // than 19 significant digits is above any 64-bit limit.
    static bool isAbove(const char* start, long length, unsigned long long limit);
    [[noreturn]] static void throwNumberError(const char* message);
    [[noreturn]] static void throwStartOutOfBounds();

    // Moves past the word if the rest of the text starts with it, ignoring letter case.
    bool skipWordIgnoreCase(const char* word, int length);

    StringDsc _text;
    int _position;
    mutable int _countedUpTo; // keeps getLineNumber() from rescanning the text already counted
    mutable int _lineNumber;
    // Start of the line count; getLineNumber() recounts from here if the position went back.
    int _start;
};

inline StringParser::Digits StringParser::readDigits() {
    const char* const start = _text.pointer + _position;
    const char* p = start + 1;
    unsigned long long value = static_cast<unsigned char>(*start) - unsigned('0');
    readMoreDigits(p, _text.pointer + _text.length, value);
    _position = static_cast<int>(p - _text.pointer);
    return {start, p - start, value};
}

inline void StringParser::readMoreDigits(const char*& p, const char* end, unsigned long long& value) {
    // Where the text holds at least the 19 digits that matter, they are read without looking for
    // its end: unrolled, a digit costs a load, a compare and a multiply-add, a fifth less work
    // per number than checking the end at each byte as well.
    if (end - p >= 19) {
#pragma GCC unroll 19
        for (int i = 0; i < 19; ++i, ++p) {
            const unsigned digit = static_cast<unsigned char>(*p) - unsigned('0');
            if (digit > 9)
                return;
            value = value * 10 + digit;
        }
    }
    for (; p < end; ++p) {
        const unsigned digit = static_cast<unsigned char>(*p) - unsigned('0');
        if (digit > 9)
            return;
        value = value * 10 + digit;
    }
}

inline unsigned StringParser::scanUnsigned() {
    if (atEnd())
        throwNumberError("number missing");
    const char c = _text.pointer[_position];
    if (c == '-') {
        ++_position;
        throwNumberError("unsigned number expected");
    }
    if (static_cast<unsigned char>(c - '0') > 9)
        throwNumberError("number missing");
    const Digits digits = readDigits();
    // Nine digits stay below 4294967295.
    if (digits.length > 9 && isAbove(digits.start, digits.length, 4294967295u))
        throwNumberError("number too large");
    return static_cast<unsigned>(digits.value);
}

inline long long StringParser::scanInt64() {
    if (atEnd())
        throwNumberError("number missing");
    const bool negative = _text.pointer[_position] == '-';
    if (negative)
        ++_position;
    if (atEnd() || static_cast<unsigned char>(_text.pointer[_position] - '0') > 9)
        throwNumberError("number missing");
    const Digits digits = readDigits();
    // Eighteen digits stay below 9223372036854775807.
    if (digits.length > 18 && isAbove(digits.start, digits.length, 9223372036854775807u + negative))
        throwNumberError("number too large");
    const unsigned long long magnitude = digits.value;
    // Negating in unsigned arithmetic reaches the smallest value, whose magnitude has no positive twin.
    return negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
}
