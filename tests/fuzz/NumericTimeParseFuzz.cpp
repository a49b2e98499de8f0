// Feeds arbitrary text to both NumericTime::parse forms: only ParseException may leave, the
// whole-text form accepts exactly what the cursor form reads up to the end, and an accepted
// time reads back from its own text.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lang/Throwable.h"
#include "util/NumericTime.h"
#include "util/StringParser.h"

namespace {

bool sameFields(const NumericTime& a, const NumericTime& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    StringDsc text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    bool prefixRead = false;
    bool wholeRead = false;
    NumericTime atCursor;
    NumericTime whole;
    try {
        StringParser parser(text, 0);
        atCursor.parse(parser);
        if (parser.getPosition() > text.length)
            abort();
        prefixRead = parser.atEnd();
    } catch (const ParseException&) {
    }
    try {
        whole.parse(text);
        wholeRead = true;
    } catch (const ParseException& e) {
        static const char prefix[] = "Error parsing timestamp \"";
        if (strncmp(e.what(), prefix, sizeof prefix - 1) != 0)
            abort();
    }
    if (prefixRead != wholeRead)
        abort();
    if (wholeRead) {
        if (!sameFields(atCursor, whole))
            abort();
        NumericTime again;
        again.parse(whole.format());
        if (!sameFields(again, whole))
            abort();
    }
    return 0;
}
