// FormatLiteral: a format written into the call, checked against the kinds of the call's
// arguments while the call is compiled.
//
// A function template takes one in place of its const char* format, with the types of the
// arguments that follow it (as std::type_identity_t, so that they are deduced from the arguments
// alone). A conversion that the engine refuses, an argument that does not fit its conversion, a
// missing and a left-over argument then fail the build at the call, naming one of the functions
// below. The format is only pointed to: a literal outlives every call.
#pragma once

#include "lang/FormatArgument.h"
#include "lang/FormatConversion.h"

template <typename... Arguments> class FormatLiteral {
public:
    consteval FormatLiteral(const char* format) : text(format) {
        constexpr FormatArgument::Kind kinds[] = {FormatArgument::kindOf<Arguments>()...,
                                                  FormatArgument::End};
        int next = 0;
        for (const char* p = format; *p;) {
            if (*p != '%') {
                ++p;
                continue;
            }
            if (p[1] == '#')
                formatFlagHashNotSupported();
            const FormatConversion conversion(p);
            // A conversion that is refused throws here, which is no constant expression.
            const FormatArgument::Kind wanted = conversion.wanted();
            if (wanted != FormatArgument::End) {
                if (kinds[next] == FormatArgument::End)
                    formatArgumentMissing();
                if (!FormatArgument::fits(kinds[next], wanted))
                    formatArgumentDoesNotFitItsConversion();
                ++next;
            }
            p = conversion.end;
        }
        if (kinds[next] != FormatArgument::End)
            formatArgumentLeftOver();
    }

    const char* text;

private:
    // Never defined: a call of one in the constructor is what fails the build.
    static void formatFlagHashNotSupported();
    static void formatArgumentMissing();
    static void formatArgumentDoesNotFitItsConversion();
    static void formatArgumentLeftOver();
};
