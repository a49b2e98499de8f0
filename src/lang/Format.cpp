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

void printInteger(String& s, const char* sprintfFormat, const Conversion& conversion,
                  const FormatArgument& argument) {
    const long long room = conversion.width > integerRoom ? conversion.width : integerRoom;
    const bool isSigned = conversion.character == 'd';
    if (conversion.sizeLetters == 2) {
        printBehind(s, sprintfFormat, room, argument.integer);
        return;
    }
    // The argument is 32 bits even after a single "l"; widen it to the long that the kept "l"
    // makes snprintf read, with the sign or without it as the conversion reads it.
    const int value = static_cast<int>(argument.integer);
    if (conversion.sizeLetters == 0)
        printBehind(s, sprintfFormat, room, value);
    else if (isSigned)
        printBehind(s, sprintfFormat, room, static_cast<long>(value));
    else
        printBehind(s, sprintfFormat, room, static_cast<unsigned long>(static_cast<unsigned>(value)));
}

void printFloating(String& s, const char* sprintfFormat, const Conversion& conversion,
                   const FormatArgument& argument) {
    const long long room = conversion.width > conversion.precision + floatingRoomBeyondPrecision
                               ? conversion.width
                               : conversion.precision + floatingRoomBeyondPrecision;
    // glibc reads "ll" before a floating conversion as long double.
    if (conversion.sizeLetters == 2)
        printBehind(s, sprintfFormat, room, static_cast<long double>(argument.floating));
    else
        printBehind(s, sprintfFormat, room, argument.floating);
}

// Hands the numeric conversion from p (its '%') up to f (past its character) to snprintf exactly
// as written, flags and size letters included.
void printNumeric(String& s, const char* p, const char* f, const Conversion& conversion,
                  const FormatArgument& argument,
                  void (*print)(String&, const char*, const Conversion&, const FormatArgument&)) {
    // Zeroed because the overlap check takes it before it is written: g++ cannot see that the
    // check compares addresses only.
    char sprintfFormat[64] = {};
    ASSERT((int)sizeof(sprintfFormat) >= (f - p) + 1);
    // clang-format off
    ASSERT(noOverlap((sprintfFormat),(static_cast<int>(f - p)),(p),(static_cast<int>(f - p))));  // The assertion text keeps this spelling.
    // clang-format on
    memcpy(sprintfFormat, p, f - p);
    sprintfFormat[f - p] = 0;
    print(s, sprintfFormat, conversion, argument);
}

[[noreturn]] void throwNotSupported(char character) {
    String message;
    message.append("Format %");
    if (character)
        message.append(StringDsc(&character, 1));
    message.append(" not supported");
    throw IllegalArgumentException(message);
}

const char* sizeLettersOf(const Conversion& conversion) {
    return conversion.sizeLetters == 2 ? "ll" : conversion.sizeLetters == 1 ? "l" : "";
}

// Throws "Format %lld argument 2 " + problem + wanted, naming the conversion by its size letters
// and character.
[[noreturn]] void throwArgumentError(const Conversion& conversion, int position, const char* problem,
                                     const char* wanted) {
    String message;
    Format(message, "Format %%%s%c argument %d %s%s", sizeLettersOf(conversion), conversion.character,
           position, problem, wanted);
    throw IllegalArgumentException(message);
}

// What a conversion that wants this kind says it needs.
const char* describe(FormatArgument::Kind wanted) {
    switch (wanted) {
    case FormatArgument::Integer32:
        return "a 32-bit integer";
    case FormatArgument::Integer64:
        return "a 64-bit integer";
    case FormatArgument::Floating:
        return "a double";
    case FormatArgument::Text:
        return "a C string";
    case FormatArgument::Descriptor:
        return "a StringDsc pointer";
    default:
        return "a pointer or a 64-bit integer";
    }
}

// The arguments of one call: a typed list, where each argument is checked against the
// conversion that takes it, or a va_list, which carries no types and is read as the
// conversions expect.
class Arguments {
public:
    explicit Arguments(const FormatArgument* list) : _next(list) {}
    explicit Arguments(va_list* list) : _list(list) {}

    // The next argument, for a conversion that wants one of the kind given.
    FormatArgument take(const Conversion& conversion, FormatArgument::Kind wanted) {
        ++_position;
        if (_list)
            return fromList(wanted);
        const FormatArgument& argument = *_next;
        if (argument.kind == FormatArgument::End)
            throwArgumentError(conversion, _position, "missing", "");
        if (!FormatArgument::fits(argument.kind, wanted))
            throwArgumentError(conversion, _position, "is not ", describe(wanted));
        ++_next;
        return argument;
    }

    // Throws when the format has ended before the typed list.
    void checkNoneLeft() const {
        if (!_list && _next->kind != FormatArgument::End) {
            String message;
            Format(message, "Format argument %d has no conversion", _position + 1);
            throw IllegalArgumentException(message);
        }
    }

private:
    FormatArgument fromList(FormatArgument::Kind wanted) {
        switch (wanted) {
        case FormatArgument::Integer32:
            return FormatArgument(va_arg(*_list, int));
        case FormatArgument::Integer64:
            return FormatArgument(va_arg(*_list, long long));
        case FormatArgument::Floating:
            return FormatArgument(va_arg(*_list, double));
        case FormatArgument::Text:
            return FormatArgument(va_arg(*_list, const char*));
        case FormatArgument::Descriptor:
            return FormatArgument(va_arg(*_list, const StringDsc*));
        default:
            return FormatArgument(va_arg(*_list, unsigned long long));
        }
    }

    va_list* _list = nullptr;
    const FormatArgument* _next = nullptr; // the typed list's next argument
    int _position = 0;                     // of the argument taken last, from 1
};

// The kind of argument the conversion takes, or End for "%%", which takes none. Throws for "%Z"
// and for a character that is no conversion.
FormatArgument::Kind wantedKind(const Conversion& conversion) {
    switch (conversion.character) {
    case '%':
        return FormatArgument::End;
    case 'c':
        return FormatArgument::Integer32;
    case 's':
        return FormatArgument::Text;
    case 'z':
    case 'q':
        return FormatArgument::Descriptor;
    case 'P':
        return FormatArgument::Address;
    case 'Z':
        throw IllegalArgumentException(CString("Format %Z no longer supported"));
    case 'd':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        return conversion.sizeLetters == 2 ? FormatArgument::Integer64 : FormatArgument::Integer32;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
        return FormatArgument::Floating;
    default:
        throwNotSupported(conversion.character);
    }
}

// Performs the conversion from p (its '%') up to f (past its character) with its argument.
void convert(String& s, const char* p, const char* f, const Conversion& conversion,
             const FormatArgument& argument) {
    switch (conversion.character) {
    case 'c':
        s.append(static_cast<char>(argument.integer));
        return;
    case 's':
        appendAligned(s, argument.text, static_cast<int>(strlen(argument.text)), conversion);
        return;
    case 'z':
        appendAligned(s, argument.descriptor->pointer, argument.descriptor->length, conversion);
        return;
    case 'q':
        // Encoded into a string of its own first, so the text may be part of s itself.
        s.append(QuotedPrintable::encode(*argument.descriptor));
        return;
    case 'P': {
        const long long room = conversion.width > integerRoom ? conversion.width : integerRoom;
        printBehind(s, "%llX", room, argument.address());
        return;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
        printNumeric(s, p, f, conversion, argument, printFloating);
        return;
    default:
        printNumeric(s, p, f, conversion, argument, printInteger);
    }
}

// Parses the conversion that starts at p (its '%'), performs it and returns the position after it.
const char* formatConversion(String& s, const char* p, Arguments& arguments) {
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

    const FormatArgument::Kind wanted = wantedKind(conversion);
    if (wanted == FormatArgument::End)
        s.append('%');
    else
        convert(s, p, f, conversion, arguments.take(conversion, wanted));
    return f;
}

void formatWith(String& s, const char* format, Arguments& arguments) {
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
    arguments.checkNoneLeft();
}

} // namespace

void Format(String& s, const char* format, va_list* arguments) {
    Arguments list(arguments);
    formatWith(s, format, list);
}

void FormatChecked(String& s, const char* format, const FormatArgument* arguments) {
    Arguments list(arguments);
    formatWith(s, format, list);
}
