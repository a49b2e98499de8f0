// CharSet: a set of byte values with one-lookup membership, used to scan text
// for classes of characters (white space, delimiters, forbidden bytes).
// A plain value of 256 flags that owns nothing and is copied by value; only
// ASCII is added one by one, the bytes 128-255 are all in or all out.
// Read-only sets may be shared between threads; the predefined ones are
// constant-initialised, ready before any static initialiser or thread runs.
#pragma once

#include "lang/String.h"

class CharSet {
public:
    // The characters of the zero-terminated chars; bytes of 128 and above in
    // chars are ignored; flags bit 0 adds all of 128-255.
    constexpr CharSet(const char* chars, int flags) : _members{} {
        addHighBytes(flags);
        for (; *chars; chars++)
            add(*chars);
    }

    // The same for a counted text; a zero byte in it is added like any other.
    constexpr CharSet(const StringDsc& chars, int flags) : _members{} {
        addHighBytes(flags);
        for (int i = 0; i < chars.length; i++)
            add(chars.pointer[i]);
    }

    // Adds c if it is ASCII; a byte of 128 or above is ignored.
    constexpr void add(char c) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            _members[byte] = 1;
    }

    bool isMember(unsigned char c) const { return _members[c] != 0; }

    // True if any byte of text is a member.
    bool foundIn(const StringDsc& text) const;

    // Throws ParseException "invalid character " + the description of the
    // first member byte of text, + " " + what when what is not empty.
    void checkDoesntContain(const StringDsc& text, const CString& what) const;

    // The same for the first byte of text that is not a member.
    void checkContains(const StringDsc& text, const CString& what) const;

    // A set from a comma-separated list of hexadecimal values and inclusive
    // ranges ("41-5a,61-7a"); throws ParseException for a malformed list or a
    // value above 127.
    static CharSet hexRanges(const CString& ranges, int flags);

    // The same with decimal values ("48-57").
    static CharSet decRanges(const CString& ranges, int flags);

    static const CharSet spaceAndTab; // space, tab
    static const CharSet endOfLine;   // carriage return, line feed
    static const CharSet whiteSpace;  // space, tab, carriage return, line feed

private:
    constexpr void addHighBytes(int flags) {
        if (flags & 1) {
            for (int byte = 0x80; byte < 0x100; byte++)
                _members[byte] = 1;
        }
    }

    static CharSet fromRanges(const CString& ranges, int flags, bool hexadecimal);
    [[noreturn]] void throwInvalidCharacter(const StringDsc& text, int position, const CString& what) const;

    unsigned char _members[256]; // 1 for a member; indexed by the byte value.
};
