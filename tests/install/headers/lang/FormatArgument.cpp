#include "lang/FormatArgument.h"

void callEach(const StringDsc& text) {
    const FormatArgument number(42), described(&text), none;
    static_assert(FormatArgument::kindOf<long long>() == FormatArgument::Integer64);
    static_assert(FormatArgument::fits(FormatArgument::Text, FormatArgument::Address));
    static_cast<void>(number.address() + described.address() + none.kind);
}
