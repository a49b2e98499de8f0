#include "lang/Format.h"

enum class Colour { red };

void callEach(String& s, va_list& arguments) {
    Format(s, "%d %s %lld %c %P %f", 0, "x", 1LL, 'c', &s, 1.5);
    Format(s, "%d", Colour::red);
    Format(s, "%d", &arguments);
    FormatVariadic(s, "%d", 1);
    VaListEnd end(arguments);
    FormatArgumentRules::check<int, const char*>();
    static_assert(FormatArgumentRules::isPassable<double> && !FormatArgumentRules::isVaList<int>);
    static_cast<void>(FormatArgumentRules::promoted(Colour::red));
}
