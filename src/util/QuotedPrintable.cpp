#include "util/QuotedPrintable.h"

#include <climits>
#include <cstring>
#include <new>

#include "lang/Throwable.h"
#include "util/CharSet.h"

namespace {

constexpr char upperHexDigits[] = "0123456789ABCDEF";

// Value of each byte as a hexadecimal digit of either case, -1 for any other byte.
constexpr struct HexValues {
    signed char value[256];
    constexpr HexValues() : value{} {
        for (int byte = 0; byte < 256; byte++)
            value[byte] = -1;
        for (int digit = 0; digit < 10; digit++)
            value['0' + digit] = static_cast<signed char>(digit);
        for (int digit = 0; digit < 6; digit++) {
            value['a' + digit] = static_cast<signed char>(10 + digit);
            value['A' + digit] = static_cast<signed char>(10 + digit);
        }
    }
} hexValues;

const CharSet& defaultSafeSet() {
    static const CharSet safe("abcdefghijklmnopqrstuvwxyz"
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                              "0123456789"
                              " !#$%()*+,-./:;?@_{|}~",
                              0);
    return safe;
}

// A descriptor with a negative length describes no text; the library refuses it everywhere.
void checkLength(const StringDsc& text) {
    if (text.length < 0)
        throw StringIndexOutOfBoundsException();
}

const unsigned char* bytesOf(const StringDsc& text) {
    return reinterpret_cast<const unsigned char*>(text.pointer);
}

// Length of text once encoded; std::bad_alloc when no String could hold it, as for any other
// text too long for a String.
unsigned encodedLength(const StringDsc& text, const CharSet& safe) {
    const unsigned char* bytes = bytesOf(text);
    long long unsafeCount = 0;
    for (int i = 0; i < text.length; i++)
        unsafeCount += !safe.isMember(bytes[i]);
    const long long length = text.length + 2 * unsafeCount;
    if (length > INT_MAX - 2)
        throw std::bad_alloc();
    return static_cast<unsigned>(length);
}

// Results of readEscape() for an escape that is not two hexadecimal digits.
constexpr int escapeTooShort = -1;
constexpr int badFirstDigit = -2;
constexpr int badSecondDigit = -3;

// The byte given by the two digits at text[position] and text[position + 1], or one of the
// negative results above.
int readEscape(const StringDsc& text, int position) {
    if (text.length - position < 2)
        return escapeTooShort;
    const int high = hexValues.value[bytesOf(text)[position]];
    if (high < 0)
        return badFirstDigit;
    const int low = hexValues.value[bytesOf(text)[position + 1]];
    if (low < 0)
        return badSecondDigit;
    return high << 4 | low;
}

[[noreturn]] void throwMalformedEscape(const StringDsc& text, int position, int fault) {
    if (fault == escapeTooShort)
        throw ParseException(CString("Input too short for hex byte"));
    const int offending = fault == badFirstDigit ? position : position + 1;
    String message;
    message.append("Illegal character '")
        .append(StringDsc(text.pointer + offending, 1))
        .append("' in hex byte");
    throw ParseException(message);
}

// The next position from position on that holds '=' (or '_' when underscores are blanks),
// or the length.
int nextSpecial(const StringDsc& text, int position, bool underscoreIsBlank) {
    if (underscoreIsBlank) {
        const int found = text.firstIndexOf(position, '=', '_');
        return found < 0 ? text.length : found;
    }
    const void* found = memchr(text.pointer + position, '=', text.length - position);
    return found ? static_cast<int>(static_cast<const char*>(found) - text.pointer) : text.length;
}

// The common loop of both decoders: copies runs up to the next special byte, then decodes it.
String decodeText(const StringDsc& text, bool underscoreIsBlank, bool passMalformed) {
    checkLength(text);
    String result;
    if (text.length == 0)
        return result;
    // Decoding never lengthens the text, so the block is made once and written directly.
    result.NeedMore(static_cast<unsigned>(text.length));
    char* out = result.wpointer();
    int position = 0;
    while (position < text.length) {
        // Escapes often come in a row; the search is spared for those.
        const int special =
            text.pointer[position] == '=' ? position : nextSpecial(text, position, underscoreIsBlank);
        memcpy(out, text.pointer + position, special - position);
        out += special - position;
        if (special == text.length)
            break;
        if (text.pointer[special] == '_') {
            *out++ = ' ';
            position = special + 1;
            continue;
        }
        const int byte = readEscape(text, special + 1);
        if (byte >= 0) {
            *out++ = static_cast<char>(byte);
            position = special + 3;
        } else if (passMalformed) {
            // The bytes that failed as digits are read again as ordinary text.
            *out++ = '=';
            position = special + 1;
        } else {
            throwMalformedEscape(text, special + 1, byte);
        }
    }
    result.SetLength(static_cast<int>(out - result.pointer));
    return result;
}

} // namespace

String QuotedPrintable::encode(const StringDsc& text) {
    return encode(text, defaultSafeSet());
}

String QuotedPrintable::encode(const StringDsc& text, const CharSet& safe) {
    checkLength(text);
    String result;
    if (text.length == 0)
        return result;
    // Sized once, so that the runs and escapes are written straight into the block, with two
    // bytes of slack: every byte is written as if it needed an escape and the output moves on
    // by 1 or by 3, which keeps the loop free of branches.
    const unsigned length = encodedLength(text, safe);
    result.NeedMore(length + 2);
    const unsigned char* bytes = bytesOf(text);
    char* out = result.wpointer();
    for (int i = 0; i < text.length; i++) {
        const unsigned char byte = bytes[i];
        const bool isSafe = safe.isMember(byte);
        out[0] = isSafe ? static_cast<char>(byte) : '=';
        out[1] = upperHexDigits[byte >> 4];
        out[2] = upperHexDigits[byte & 15];
        out += isSafe ? 1 : 3;
    }
    result.SetLength(static_cast<int>(length));
    return result;
}

String QuotedPrintable::qDecode(const StringDsc& text) {
    return decodeText(text, true, false);
}

String QuotedPrintable::decode(const StringDsc& text, int flags) {
    return decodeText(text, false, (flags & passMalformed) != 0);
}
