#include "lang/Format.h"

#include "lang/Assert.h"
#include "lang/FormatConversion.h"
#include "lang/String.h"
#include "lang/Throwable.h"
#include "util/QuotedPrintable.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Room reserved for one integer conversion (or "%P") when the width asks for less.
constexpr long long integerRoom = 22;
// Room beyond the precision reserved for one floating-point conversion.
constexpr long long floatingRoomBeyondPrecision = 65;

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
void appendAligned(String& s, const char* text, int length, const FormatConversion& conversion) {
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

void printInteger(String& s, const char* sprintfFormat, const FormatConversion& conversion,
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

void printFloating(String& s, const char* sprintfFormat, const FormatConversion& conversion,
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
void printNumeric(String& s, const char* p, const char* f, const FormatConversion& conversion,
                  const FormatArgument& argument,
                  void (*print)(String&, const char*, const FormatConversion&, const FormatArgument&)) {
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

const char* sizeLettersOf(const FormatConversion& conversion) {
    return conversion.sizeLetters == 2 ? "ll" : conversion.sizeLetters == 1 ? "l" : "";
}

// Throws "Format %lld argument 2 " + problem + wanted, naming the conversion by its size letters
// and character.
[[noreturn]] void throwArgumentError(const FormatConversion& conversion, int position, const char* problem,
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

// A typed list of arguments, each checked against the conversion that takes it.
class CheckedArguments {
public:
    explicit CheckedArguments(const FormatArgument* list) : _first(list), _next(list) {}

    // The next argument, for a conversion that wants one of the kind given.
    const FormatArgument& take(const FormatConversion& conversion, FormatArgument::Kind wanted) {
        const FormatArgument& argument = *_next;
        // The end of the list fits no conversion.
        if (!FormatArgument::fits(argument.kind, wanted)) [[unlikely]]
            refuse(conversion, wanted);
        ++_next;
        return argument;
    }

    // Throws when the format has ended before the list.
    void checkNoneLeft() const {
        if (_next->kind != FormatArgument::End) [[unlikely]] {
            String message;
            Format(message, "Format argument %d has no conversion", position());
            throw IllegalArgumentException(message);
        }
    }

private:
    int position() const { return static_cast<int>(_next - _first) + 1; }

    [[noreturn]] void refuse(const FormatConversion& conversion, FormatArgument::Kind wanted) const {
        if (_next->kind == FormatArgument::End)
            throwArgumentError(conversion, position(), "missing", "");
        throwArgumentError(conversion, position(), "is not ", describe(wanted));
    }

    const FormatArgument* _first;
    const FormatArgument* _next;
};

// A va_list, which carries no types: each argument is read as its conversion expects it.
class ListArguments {
public:
    explicit ListArguments(va_list* list) : _list(list) {}

    FormatArgument take(const FormatConversion&, FormatArgument::Kind wanted) {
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

    // An argument left over goes unseen.
    void checkNoneLeft() const {}

private:
    va_list* _list;
};

// Performs the conversion that starts at p (its '%') with its argument, of the kind it wants.
void convert(String& s, const char* p, const FormatConversion& conversion, FormatArgument::Kind wanted,
             const FormatArgument& argument) {
    switch (wanted) {
    case FormatArgument::Integer32:
        if (conversion.character == 'c') {
            s.append(static_cast<char>(argument.integer));
            return;
        }
        [[fallthrough]];
    case FormatArgument::Integer64:
        printNumeric(s, p, conversion.end, conversion, argument, printInteger);
        return;
    case FormatArgument::Floating:
        printNumeric(s, p, conversion.end, conversion, argument, printFloating);
        return;
    case FormatArgument::Text:
        appendAligned(s, argument.text, static_cast<int>(strlen(argument.text)), conversion);
        return;
    case FormatArgument::Descriptor:
        if (conversion.character == 'z')
            appendAligned(s, argument.descriptor->pointer, argument.descriptor->length, conversion);
        else // Encoded into a string of its own first, so the text may be part of s itself.
            s.append(QuotedPrintable::encode(*argument.descriptor));
        return;
    default: {
        const long long room = conversion.width > integerRoom ? conversion.width : integerRoom;
        printBehind(s, "%llX", room, argument.address());
    }
    }
}

// Parses the conversion that starts at p (its '%'), performs it and returns the position after it.
template <typename Arguments> const char* formatConversion(String& s, const char* p, Arguments& arguments) {
    const char c = p[1];
    ASSERT(c != '#');
    const FormatConversion conversion(p);
    const FormatArgument::Kind wanted = conversion.wanted();
    if (wanted == FormatArgument::End)
        s.append('%');
    else
        convert(s, p, conversion, wanted, arguments.take(conversion, wanted));
    return conversion.end;
}

template <typename Arguments> void formatWith(String& s, const char* format, Arguments&& arguments) {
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

// Both entry points have the whole engine inlined into them, so that the cursor over the
// arguments and each parsed conversion stay in registers from one conversion to the next.
[[gnu::flatten]] void Format(String& s, const char* format, va_list* arguments) {
    formatWith(s, format, ListArguments(arguments));
}

[[gnu::flatten]] void FormatChecked(String& s, const char* format, const FormatArgument* arguments) {
    formatWith(s, format, CheckedArguments(arguments));
}
