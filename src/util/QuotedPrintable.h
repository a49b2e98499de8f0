// QuotedPrintable: writes every byte outside a set of safe characters as '=' and two
// hexadecimal digits, and reads such text back, also in the "Q" form of header words
// (RFC 2047) where '_' stands for a blank. Works on single bytes and knows no lines: no
// soft line breaks, no line length. Static functions only; each returns a new String.
// Reentrant; the default safe set is built once and only read afterwards.
#pragma once

#include "lang/String.h"

class CharSet;

class QuotedPrintable {
public:
    QuotedPrintable() = delete;

    // Flag of decode(): a malformed escape passes through as text instead of throwing.
    static constexpr int passMalformed = 1;

    // text with every byte outside the default safe set written as "=XY" (upper-case
    // digits). Safe are the letters, the digits, the blank and !#$%()*+,-./:;?@_{|}~.
    static String encode(const StringDsc& text);
    // The same with the caller's set of safe characters.
    static String encode(const StringDsc& text, const CharSet& safe);

    // Escapes (digits in either case) decoded and every '_' turned into a blank.
    // ParseException "Input too short for hex byte" when fewer than two bytes follow an
    // '=', "Illegal character 'c' in hex byte" when one of them is not a hexadecimal digit.
    static String qDecode(const StringDsc& text);
    // Escapes decoded, underscores kept. With flags bit 0 (passMalformed) a malformed
    // escape gives a literal '=' and decoding goes on right after it; without it the
    // ParseException of qDecode() is thrown.
    static String decode(const StringDsc& text, int flags);
};
