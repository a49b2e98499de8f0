#include "lang/Format.h"

#include "lang/Assert.h"
#include "lang/String.h"
#include "lang/Throwable.h"
#include "util/QuotedPrintable.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Room reserved for one integer conversion (or "%P") when the width asks for less.
constexpr long long integerRoom = 22;
// Room beyond the precision reserved for one floating-point conversion.
constexpr long long floatingRoomBeyondPrecision = 65;

// Everything between '%' and the conversion character.
struct Conversion {
    char flag = 0;       // '-', '+' or 0
    long long width = 0; // saturates at INT_MAX
    long long precision = 0;
    int sizeLetters = 0; // 1 for "l", 2 for "ll"
    char character = 0;  // 0 when the format ends inside the conversion
};

// Reads a run of decimal digits at f; a value beyond any string's size saturates at INT_MAX.
long long readDecimal(const char*& f) {
    long long value = 0;
    while (*f >= '0' && *f <= '9') {
        if (value < INT_MAX)
            value = value * 10 + (*f - '0');
        ++f;
    }
    return value < INT_MAX ? value : INT_MAX;
}

// Makes room for n more bytes; NeedMore refuses with std::bad_alloc what no String can hold.
void makeRoom(String& s, long long n) {
    s.NeedMore(static_cast<unsigned>(n));
}

// The next '%' or the terminating zero. Formats are short, so a plain loop beats strchr's set-up.
const char* nextPercentOrEnd(const char* text) {
    while (*text && *text != '%')
        ++text;
    return text;
}

char* endOf(String& s) {
    return s.wpointer() + s.length;
}

// The string's disjointness test, under the name the assertion below is written with.
bool noOverlap(const char* a, int aLength, const char* b, int bLength) {
    return String::noOverlap(a, aLength, b, bLength);
}

// Appends length bytes, padded with spaces to width: after them with the flag '-', before otherwise.
void appendAligned(String& s, const char* text, int length, const Conversion& conversion) {
    const StringDsc bytes(text, length);
    if (length >= conversion.width) {
        s.append(bytes);
        return;
    }
    makeRoom(s, conversion.width);
    const int padding = static_cast<int>(conversion.width) - length;
    if (conversion.flag == '-') {
        s.append(bytes);
        s.Pad(padding, ' ', s.length);
    } else {
        s.Pad(padding, ' ', s.length);
        s.append(bytes);
    }
}

// Prints one value with snprintf behind the text of s. The print is bounded by the room made for
// it; when the result is longer, the room grows to the exact size and the value is printed again.
template <typename Value>
void printBehind(String& s, const char* sprintfFormat, long long room, Value value) {
    makeRoom(s, room);
    int printed = snprintf(endOf(s), s.allocSize - s.length, sprintfFormat, value);
    ASSERT(printed >= 0, "sprintfFormat=%s", sprintfFormat);
    if (static_cast<unsigned long long>(printed) >= s.allocSize - s.length) {
        makeRoom(s, printed);
        printed = snprintf(endOf(s), s.allocSize - s.length, sprintfFormat, value);
    }
    s.length += printed;
    ASSERT(s.length < static_cast<int>(s.allocSize));
}

void printInteger(String& s, const char* sprintfFormat, const Conversion& conversion, va_list* arguments) {
    const long long room = conversion.width > integerRoom ? conversion.width : integerRoom;
    const bool isSigned = conversion.character == 'd';
    if (conversion.sizeLetters == 2) {
        printBehind(s, sprintfFormat, room, va_arg(*arguments, long long));
        return;
    }
    // The argument is 32 bits even after a single "l"; widen it to the long that the kept "l"
    // makes snprintf read, with the sign or without it as the conversion reads it.
    const int value = va_arg(*arguments, int);
    if (conversion.sizeLetters == 0)
        printBehind(s, sprintfFormat, room, value);
    else if (isSigned)
        printBehind(s, sprintfFormat, room, static_cast<long>(value));
    else
        printBehind(s, sprintfFormat, room, static_cast<unsigned long>(static_cast<unsigned>(value)));
}

void printFloating(String& s, const char* sprintfFormat, const Conversion& conversion, va_list* arguments) {
    const long long room = conversion.width > conversion.precision + floatingRoomBeyondPrecision
                               ? conversion.width
                               : conversion.precision + floatingRoomBeyondPrecision;
    const double value = va_arg(*arguments, double);
    // glibc reads "ll" before a floating conversion as long double.
    if (conversion.sizeLetters == 2)
        printBehind(s, sprintfFormat, room, static_cast<long double>(value));
    else
        printBehind(s, sprintfFormat, room, value);
}

// Hands the numeric conversion from p (its '%') up to f (past its character) to snprintf exactly
// as written, flags and size letters included.
void printNumeric(String& s, const char* p, const char* f, const Conversion& conversion, va_list* arguments,
                  void (*print)(String&, const char*, const Conversion&, va_list*)) {
    // Zeroed because the overlap check takes it before it is written: g++ cannot see that the
    // check compares addresses only.
    char sprintfFormat[64] = {};
    ASSERT((int)sizeof(sprintfFormat) >= (f - p) + 1);
    // clang-format off
    ASSERT(noOverlap((sprintfFormat),(static_cast<int>(f - p)),(p),(static_cast<int>(f - p))));  // The assertion text keeps this spelling.
    // clang-format on
    memcpy(sprintfFormat, p, f - p);
    sprintfFormat[f - p] = 0;
    print(s, sprintfFormat, conversion, arguments);
}

[[noreturn]] void throwNotSupported(char character) {
    String message;
    message.append("Format %");
    if (character)
        message.append(StringDsc(&character, 1));
    message.append(" not supported");
    throw IllegalArgumentException(message);
}

// Parses the conversion that starts at p (its '%'), performs it and returns the position after it.
const char* formatConversion(String& s, const char* p, va_list* arguments) {
    const char* f = p + 1;
    const char c = *f;
    ASSERT(c != '#');
    Conversion conversion;
    if (c == '-' || c == '+')
        conversion.flag = *f++;
    conversion.width = readDecimal(f);
    if (*f == '.') {
        ++f;
        conversion.precision = readDecimal(f);
    }
    while (conversion.sizeLetters < 2 && *f == 'l') {
        ++conversion.sizeLetters;
        ++f;
    }
    conversion.character = *f;
    if (conversion.character)
        ++f;

    switch (conversion.character) {
    case '%':
        s.append('%');
        return f;
    case 'c':
        s.append(static_cast<char>(va_arg(*arguments, int)));
        return f;
    case 's': {
        const char* text = va_arg(*arguments, const char*);
        appendAligned(s, text, static_cast<int>(strlen(text)), conversion);
        return f;
    }
    case 'z': {
        const StringDsc* text = va_arg(*arguments, const StringDsc*);
        appendAligned(s, text->pointer, text->length, conversion);
        return f;
    }
    case 'q': {
        // Encoded into a string of its own first, so the text may be part of s itself.
        const StringDsc* text = va_arg(*arguments, const StringDsc*);
        s.append(QuotedPrintable::encode(*text));
        return f;
    }
    case 'P': {
        const long long room = conversion.width > integerRoom ? conversion.width : integerRoom;
        printBehind(s, "%llX", room, va_arg(*arguments, unsigned long long));
        return f;
    }
    case 'Z':
        throw IllegalArgumentException(CString("Format %Z no longer supported"));
    case 'd':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        printNumeric(s, p, f, conversion, arguments, printInteger);
        return f;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
        printNumeric(s, p, f, conversion, arguments, printFloating);
        return f;
    default:
        throwNotSupported(conversion.character);
    }
}

} // namespace

void Format(String& s, const char* format, va_list* arguments) {
    const char* text = format;
    for (;;) {
        const char* p = nextPercentOrEnd(text);
        if (p > text)
            s.append(StringDsc(text, static_cast<int>(p - text)));
        if (!*p)
            break;
        text = formatConversion(s, p, arguments);
    }
    s.SetLength(s.length);
}

void FormatVariadic(String& s, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    VaListEnd end(arguments);
    Format(s, format, &arguments);
}
