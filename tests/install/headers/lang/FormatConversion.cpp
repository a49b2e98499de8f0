#include "lang/FormatConversion.h"

void callEach(const char* format) {
    constexpr FormatConversion padded("%-12lld");
    static_assert(padded.wanted() == FormatArgument::Integer64 && padded.width == 12);
    const FormatConversion conversion(format);
    static_cast<void>(conversion.wanted());
    static_cast<void>(conversion.end);
}
