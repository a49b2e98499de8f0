#include "util/CharSet.h"

#include <cctype>

#include "lang/Throwable.h"
#include "util/StringParser.h"
#include "util/Utf8.h"

constinit const CharSet CharSet::spaceAndTab(" \t", 0);
constinit const CharSet CharSet::endOfLine("\r\n", 0);
constinit const CharSet CharSet::whiteSpace(" \t\r\n", 0);

namespace {

[[noreturn]] void throwParse(const char* message) {
    throw ParseException(CString(message));
}

// Value of one hexadecimal number of a range list: digits only, at most eight.
unsigned int hexNumber(const StringDsc& number) {
    unsigned int value = 0;
    for (int i = 0; i < number.length; i++) {
        char c = number.pointer[i];
        unsigned int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else {
            String message;
            message.append("Illegal character '")
                .append(StringDsc(&number.pointer[i], 1))
                .append("' in hex byte");
            throw ParseException(message);
        }
        if (i == 8)
            throwParse("number too large");
        value = value << 4 | digit;
    }
    return value;
}

// Value of one decimal number of a range list; the whole number must be used.
unsigned int decimalNumber(const StringDsc& number) {
    StringParser parser(number, 0);
    unsigned int value = parser.scanUnsigned();
    if (!parser.atEnd())
        throwParse("trailing characters after value");
    return value;
}

// Reads the number that starts at position and runs up to the next ',' or
// '-' or the end, and leaves position after it. An empty second number of a
// decimal range is left to the decimal reader, whose message it then gets.
unsigned int rangeNumber(const StringDsc& ranges, int& position, bool hexadecimal, bool second) {
    int start = position;
    while (position < ranges.length && ranges.pointer[position] != ',' && ranges.pointer[position] != '-')
        position++;
    StringDsc number(ranges.pointer + start, position - start);
    if (number.length == 0 && (hexadecimal || !second))
        throwParse("Number missing in CharSet ranges");
    return hexadecimal ? hexNumber(number) : decimalNumber(number);
}

// Appends "U+" and the code point of the sequence at position (with the
// character itself when it is printable ASCII), or "0x" and the byte when no
// valid sequence starts there.
void describeCharacter(String& message, const StringDsc& text, int position) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.pointer);
    unsigned int codepoint;
    try {
        codepoint = Utf8::seqCodepoint(bytes + position, bytes + text.length);
    } catch (const Utf8Exception&) {
        message.append("0x").appendHexByte(bytes[position]);
        return;
    }
    message.append("U+");
    for (unsigned int limit = 0x1000; limit > 1 && codepoint < limit; limit >>= 4)
        message.append("0");
    message.appendHex(codepoint);
    if (codepoint < 0x80 && isprint(static_cast<int>(codepoint)))
        message.append(" ('").append(StringDsc(text.pointer + position, 1)).append("')");
}

} // namespace

bool CharSet::foundIn(const StringDsc& text) const {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.pointer);
    for (int i = 0; i < text.length; i++) {
        if (_members[bytes[i]])
            return true;
    }
    return false;
}

void CharSet::checkDoesntContain(const StringDsc& text, const CString& what) const {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.pointer);
    for (int i = 0; i < text.length; i++) {
        if (_members[bytes[i]])
            throwInvalidCharacter(text, i, what);
    }
}

void CharSet::checkContains(const StringDsc& text, const CString& what) const {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.pointer);
    for (int i = 0; i < text.length; i++) {
        if (!_members[bytes[i]])
            throwInvalidCharacter(text, i, what);
    }
}

void CharSet::throwInvalidCharacter(const StringDsc& text, int position, const CString& what) const {
    String message;
    message.append("invalid character ");
    describeCharacter(message, text, position);
    if (what.length > 0) {
        if (what.pointer[0] != ' ')
            message.append(" ");
        message.append(what);
    }
    throw ParseException(message);
}

CharSet CharSet::hexRanges(const CString& ranges, int flags) {
    return fromRanges(ranges, flags, true);
}

CharSet CharSet::decRanges(const CString& ranges, int flags) {
    return fromRanges(ranges, flags, false);
}

CharSet CharSet::fromRanges(const CString& ranges, int flags, bool hexadecimal) {
    CharSet set("", flags);
    int position = 0;
    while (position < ranges.length) {
        unsigned int first = rangeNumber(ranges, position, hexadecimal, false);
        unsigned int last = first;
        if (position < ranges.length && ranges.pointer[position] == '-') {
            position++;
            last = rangeNumber(ranges, position, hexadecimal, true);
        }
        // Values up to 127 of a range are kept in the set even when a later one fails.
        for (unsigned int value = first; value <= last; value++) {
            if (value > 127) {
                String message;
                message.append("Non-ASCII character 0x").appendHexByte(static_cast<unsigned char>(value));
                message.append(" in CharSet ranges");
                throw ParseException(message);
            }
            set._members[value] = 1;
        }
        // Anything but a ',' here is a '-' that starts the next, empty number.
        if (position < ranges.length && ranges.pointer[position] == ',') {
            position++;
            if (position == ranges.length)
                throwParse("Dangling comma in CharSet ranges");
        }
    }
    return set;
}
