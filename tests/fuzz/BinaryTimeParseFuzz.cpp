// Feeds arbitrary text to BinaryTime::parse and parseLocal: only ParseException may leave,
// and a finite time read from a text in UTC must read back from its own UTC text.
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "lang/Throwable.h"
#include "util/BinaryTime.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A zone with a half-hour offset and daylight-saving changes.
    setenv("TZ", "America/St_Johns", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    StringDsc text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    try {
        BinaryTime time = BinaryTime::parse(text);
        if (time.compareTo(BinaryTime::infinite()) < 0) {
            String again = time.formatUtc();
            again.append("Z");
            if (!BinaryTime::parse(again).equals(time))
                abort();
        }
    } catch (const ParseException&) {
    }
    try {
        BinaryTime time = BinaryTime::parseLocal(text);
        bool infiniteWord = text.length == 8 && text.equalsIgnoreCase("infinite");
        if (infiniteWord && !time.isInfinite())
            abort();
    } catch (const ParseException&) {
    }
    return 0;
}
