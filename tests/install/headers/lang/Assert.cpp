#include "lang/Assert.h"

void callEach(int count, const char* text) {
    ASSERT(count > 0);
    ASSERT(count > 0, "count=%d, text=%s", count, text);
    ASSERT_AT(12, count > 0);
    ASSERT_AT(12, count > 0, "count=%d", count);
    if (count == 2)
        failAssertion("count", "file", 1);
    if (count == 3)
        failAssertion("count", "file", 1, "count=%d", count);
    const FormatArgument list[] = {FormatArgument(count), FormatArgument()};
    failAssertionChecked("count", "file", 1, "count=%d", list);
}
