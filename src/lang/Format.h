// Format: the library's printf, appending formatted text to a String.
//
// The string keeps its previous text; the result is always appended. Numeric
// conversions go to the system's snprintf one at a time, never writing past
// the room made for them; "%z" (a StringDsc*), "%q" (a StringDsc*, written
// quoted-printable) and "%P" (a pointer) are the library's own. One string is
// formatted by one thread at a time.
#pragma once

#include "lang/FormatArgument.h"
#include "lang/String.h"

#include <cstdarg>

// Appends format with the conversions taken from *arguments, which the call
// advances. Conversion syntax: '%', at most one flag ('-' or '+'), an optional
// width, an optional '.' precision, an optional size ("l" or "ll"), then one of
// "duxXo" (int, or long long with "ll"), "eEfgG" (double), 'c' (int, its low
// byte), 's' (const char*), 'z' (const StringDsc*), 'q' (const StringDsc*,
// appended as QuotedPrintable::encode() gives it), 'P' (a 64-bit value as
// "%llX"), '%'. "%s" and "%z" pad with spaces to the width (on the right with
// '-'); precision is ignored there; "%q" ignores flag, width and precision.
// "%Z" and any other conversion throw IllegalArgumentException; a '#' flag fails an assertion. The text
// appended before a failing conversion stays in s.
//
// A va_list carries no types: each argument is read as its conversion expects
// it, unchecked, and one left over goes unseen. Prefer the template below.
// A function that takes "..." itself passes the address of its own va_list, ended by a VaListEnd:
//     va_list arguments; va_start(arguments, format); VaListEnd end(arguments);
//     Format(s, format, &arguments);
void Format(String& s, const char* format, va_list* arguments);

// Ends a started va_list (va_end) however the function that started it is left, also when Format throws.
class VaListEnd {
public:
    explicit VaListEnd(va_list& arguments) : _arguments(arguments) {}
    VaListEnd(const VaListEnd&) = delete;
    VaListEnd& operator=(const VaListEnd&) = delete;
    ~VaListEnd() { va_end(_arguments); }

private:
    va_list& _arguments;
};

// The form behind the template below, over arguments ended by a default FormatArgument; each
// argument is checked against the conversion that takes it. Call Format instead.
void FormatChecked(String& s, const char* format, const FormatArgument* arguments);

// Appends format with the arguments following the conversions in order. Each conversion checks
// the argument it takes: "duxXo" and 'c' an integer of 32 bits (bool, characters, short, int,
// unsigned, with or without a single "l"), "ll" before "duxXo" one of 64 bits (long, long long,
// size_t), "eEfgG" a float or double, 's' a pointer to char, 'z' and 'q' a pointer to a
// StringDsc (or CString or String), 'P' a pointer, nullptr or a 64-bit integer. A conversion
// without its argument, an argument that does not fit, or an argument left over after the last
// conversion throws IllegalArgumentException naming the conversion and the argument's position;
// the text appended before stays in s.
//
// A template rather than a C-variadic function: a literal 0 as the first
// argument, as in Format(s, "%d", 0), is a null pointer constant that would
// otherwise convert to va_list* and select the form above. Here every
// argument is an exact match, so this form always wins.
template <typename... Arguments> inline void Format(String& s, const char* format, Arguments... arguments) {
    const FormatArgument list[] = {FormatArgument(arguments)..., FormatArgument()};
    FormatChecked(s, format, list);
}
