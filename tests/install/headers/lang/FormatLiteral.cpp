#include "lang/FormatLiteral.h"

void callEach() {
    constexpr FormatLiteral<int, const char*> checked("%d %s");
    static_cast<void>(checked.text);
}
