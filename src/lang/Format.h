// Format: the library's printf, appending formatted text to a String.
//
// The string keeps its previous text; the result is always appended. Numeric
// conversions go to the system's snprintf one at a time, never writing past
// the room made for them; "%z" (a StringDsc*), "%q" (a StringDsc*, written
// quoted-printable) and "%P" (a pointer) are the library's own. One string is
// formatted by one thread at a time.
#pragma once

#include <cstdarg>
#include <type_traits>
#include <utility>

class String;

// Appends format with the conversions taken from *arguments, which the call
// advances. Conversion syntax: '%', at most one flag ('-' or '+'), an optional
// width, an optional '.' precision, an optional size ("l" or "ll"), then one of
// "duxXo" (int, or long long with "ll"), "eEfgG" (double), 'c' (int, its low
// byte), 's' (const char*), 'z' (const StringDsc*), 'q' (const StringDsc*,
// appended as QuotedPrintable::encode() gives it), 'P' (a 64-bit value as
// "%llX"), '%'. "%s" and "%z" pad with spaces to the width (on the right with
// '-'); precision is ignored there; "%q" ignores flag, width and precision. "%Z" and any other conversion throw
// IllegalArgumentException; a '#' flag fails an assertion. The text appended
// before a failing conversion stays in s.
//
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

// The C-variadic form behind the template below; call Format instead.
void FormatVariadic(String& s, const char* format, ...);

namespace FormatArgumentRules {
template <typename T>
inline constexpr bool isPassable =
    std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T> || std::is_null_pointer_v<T>;
// Overloads rather than a type comparison: naming va_list's element type in a template
// argument draws attribute warnings.
std::true_type vaListTest(va_list);
template <typename T> std::false_type vaListTest(T);
template <typename T> inline constexpr bool isVaList = decltype(vaListTest(std::declval<T>()))::value;

// Fails the build when an argument cannot pass through Format's "...". Every template
// that hands its arguments to Format calls it.
template <typename... Arguments> constexpr void check() {
    static_assert((isPassable<Arguments> && ...),
                  "Format arguments must be numbers, enumerations or pointers");
    static_assert((!isVaList<Arguments> && ...), "pass the address of a va_list to Format, not the va_list");
}

// A scoped enumeration is passed through "..." without promotion, leaving the rest of its slot
// undefined for a conversion that reads an int; it goes as its promoted underlying value.
template <typename T> constexpr auto promoted(T value) {
    if constexpr (std::is_enum_v<T>)
        return +static_cast<std::underlying_type_t<T>>(value);
    else
        return value;
}
} // namespace FormatArgumentRules

// Appends format with the arguments following the conversions in order.
//
// A template rather than a C-variadic function: a literal 0 as the first
// argument, as in Format(s, "%d", 0), is a null pointer constant that would
// otherwise convert to va_list* and select the form above. Here every
// argument is an exact match, so this form always wins.
template <typename... Arguments> inline void Format(String& s, const char* format, Arguments... arguments) {
    FormatArgumentRules::check<Arguments...>();
    FormatVariadic(s, format, FormatArgumentRules::promoted(arguments)...);
}
