// Feeds arbitrary text to NumericTime::parseDate: only ParseException may leave, an accepted
// date reads back from its own text, and the same date followed by a time of day is
// accepted by the full parser.
#include <cstdint>
#include <cstdlib>

#include "lang/Throwable.h"
#include "util/NumericTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    StringDsc text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    NumericTime date;
    try {
        date.parseDate(text);
    } catch (const ParseException&) {
        return 0;
    }
    if (date.tm_hour || date.tm_min || date.tm_sec)
        abort();
    NumericTime again;
    again.parseDate(date.formatDate());
    String withTime(text);
    withTime.append(" 23:59:59");
    NumericTime full;
    full.parse(withTime);
    if (!again.isSameDateAs(date) || !full.isSameDateAs(date) || full.tm_sec != 59)
        abort();
    return 0;
}
