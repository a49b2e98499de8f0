// FormatArgument: one argument of Format, kept with the kind of value it is.
//
// Format's templates make one of these from each argument, in order, and end the list with a
// default-constructed one; the engine then checks every argument against the conversion that
// takes it. An argument owns nothing: a text or a descriptor it points to must outlive the
// Format call. Values are copied, so any thread may use its own.
#pragma once

#include "lang/String.h"

#include <cstdarg>
#include <cstdint>
#include <type_traits>
#include <utility>

class FormatArgument {
public:
    enum Kind : unsigned char {
        End,        // after the last argument
        Integer32,  // bool, the characters, short, int, unsigned, and enumerations over them
        Integer64,  // long, long long and their unsigned forms, and enumerations over them
        Floating,   // float and double
        Text,       // a pointer to char: a C string
        Descriptor, // a pointer to a StringDsc, or to a CString or String
        Address,    // any other pointer, and nullptr
        Unfit,      // long double and wider integers, which no conversion reads
    };

    // What a conversion takes: the kind itself, or for Address any value that is 64 bits wide.
    static constexpr bool fits(Kind kind, Kind wanted) {
        return kind == wanted ||
               (wanted == Address && (kind == Integer64 || kind == Text || kind == Descriptor));
    }

    // The kind of argument that a value of type T makes. Fails the build when the value cannot be
    // a Format argument at all.
    template <typename T> static constexpr Kind kindOf() {
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T> ||
                          std::is_null_pointer_v<T>,
                      "Format arguments must be numbers, enumerations or pointers");
        static_assert(!isVaList<T>, "pass the address of a va_list to Format, not the va_list");
        if constexpr (std::is_enum_v<T>)
            return kindOf<std::underlying_type_t<T>>();
        else if constexpr (std::is_integral_v<T>)
            return sizeof(T) <= 4 ? Integer32 : sizeof(T) == 8 ? Integer64 : Unfit;
        else if constexpr (std::is_floating_point_v<T>)
            return sizeof(T) <= sizeof(double) ? Floating : Unfit;
        else if constexpr (std::is_null_pointer_v<T>)
            return Address;
        else if constexpr (std::is_convertible_v<T, const char*>)
            return Text;
        else if constexpr (std::is_convertible_v<T, const StringDsc*>)
            return Descriptor;
        else
            return Address;
    }

    // The end of an argument list.
    constexpr FormatArgument() : kind(End), integer(0) {}

    template <typename T> explicit FormatArgument(T value) : kind(kindOf<T>()), integer(0) {
        if constexpr (std::is_enum_v<T>)
            integer = static_cast<long long>(static_cast<std::underlying_type_t<T>>(value));
        else if constexpr (std::is_integral_v<T>)
            integer = static_cast<long long>(value);
        else if constexpr (std::is_floating_point_v<T>)
            floating = static_cast<double>(value);
        else if constexpr (std::is_null_pointer_v<T>)
            integer = 0;
        else if constexpr (std::is_convertible_v<T, const char*>)
            text = value;
        else if constexpr (std::is_convertible_v<T, const StringDsc*>)
            descriptor = value;
        else
            integer = static_cast<long long>(reinterpret_cast<uintptr_t>(value));
    }

    // The 64 bits that "%P" prints, of an argument that fits Address.
    unsigned long long address() const {
        if (kind == Text)
            return reinterpret_cast<uintptr_t>(text);
        if (kind == Descriptor)
            return reinterpret_cast<uintptr_t>(descriptor);
        return static_cast<unsigned long long>(integer);
    }

    Kind kind;
    union {
        long long integer; // Integer32 (as its int or unsigned value), Integer64, Address
        double floating;
        const char* text;
        const StringDsc* descriptor;
    };

private:
    // Overloads rather than a type comparison: naming va_list's element type in a template
    // argument draws attribute warnings.
    static std::true_type vaListTest(va_list);
    template <typename U> static std::false_type vaListTest(U);
    template <typename U> static constexpr bool isVaList = decltype(vaListTest(std::declval<U>()))::value;
};
