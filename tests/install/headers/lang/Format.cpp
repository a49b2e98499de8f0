#include "lang/Format.h"

enum class Colour { red };

void callEach(String& s, va_list& arguments) {
    Format(s, "%d %s %lld %c %P %f", 0, "x", 1LL, 'c', &s, 1.5);
    Format(s, "%d", Colour::red);
    Format(s, "%d", &arguments);
    const FormatArgument list[] = {FormatArgument(1), FormatArgument()};
    FormatChecked(s, "%d", list);
    VaListEnd end(arguments);
}
