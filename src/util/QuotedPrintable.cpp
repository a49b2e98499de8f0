#include "util/QuotedPrintable.h"

#include <climits>
#include <cstdint>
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

// The escape of each byte as encode() stores it: '=' and the two digits in memory order, the first
// in the lowest byte (x86-64), then a zero byte.
constexpr struct EscapeWords {
    uint32_t word[256];
    constexpr EscapeWords() : word{} {
        for (unsigned byte = 0; byte < 256; byte++)
            word[byte] = '=' | static_cast<uint32_t>(upperHexDigits[byte >> 4]) << 8 |
                         static_cast<uint32_t>(upperHexDigits[byte & 15]) << 16;
    }
} escapeWords;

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

// Length of text once encoded; std::bad_alloc when no String could hold it together with the two
// bytes of slack that encode() writes beyond its terminator, as for any other text too long for a
// String.
unsigned encodedLength(const StringDsc& text, const CharSet& safe) {
    const unsigned char* bytes = bytesOf(text);
    const long long count = text.length;
    // Four counts, each a chain of its own, so that the lookups of four bytes overlap.
    long long safeCounts[4] = {0, 0, 0, 0};
    long long i = 0;
    for (; i + 4 <= count; i += 4)
        for (int k = 0; k < 4; k++)
            safeCounts[k] += safe.isMember(bytes[i + k]);
    for (; i < count; i++)
        safeCounts[0] += safe.isMember(bytes[i]);
    const long long unsafeCount = count - (safeCounts[0] + safeCounts[1] + safeCounts[2] + safeCounts[3]);
    const long long length = count + 2 * unsafeCount;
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
    // Sized once, so that the runs and escapes are written straight into the block: every byte is
    // written as four bytes, itself or its escape in the first ones, and the output moves on by 1
    // or by 3, which keeps the loop free of branches and makes one store of each byte. The last
    // store, of a safe byte at length - 1, reaches length + 2: the terminator's place and two bytes
    // of slack, which is what encodedLength() leaves room for.
    const unsigned length = encodedLength(text, safe);
    result.NeedMore(length + 2);
    const unsigned char* bytes = bytesOf(text);
    const int count = text.length; // a local: the stores below could alias the descriptor
    char* out = result.wpointer();
    for (int i = 0; i < count; i++) {
        const unsigned char byte = bytes[i];
        const uint32_t safeMask = 0u - static_cast<uint32_t>(safe.isMember(byte));
        const uint32_t written = (byte & safeMask) | (escapeWords.word[byte] & ~safeMask);
        memcpy(out, &written, sizeof written);
        out += 3 - (safeMask & 2);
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
