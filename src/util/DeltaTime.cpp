#include "util/DeltaTime.h"

#include "lang/Assert.h"

// A span of time is kept as one unsigned count of 100-ns units, so every
// conversion below is a multiplication or a division by one of the unit
// constants of the header.
static_assert(DeltaTime::unitsPerMillisecond == 10000);
static_assert(DeltaTime::unitsPerSecond == 1000 * DeltaTime::unitsPerMillisecond);
static_assert(DeltaTime::unitsPerHour == 36000000000ULL);
static_assert(DeltaTime::unitsPerDay == 864000000000ULL);

// The text form of format(), with S = FormatSeconds and M = FormatMilliseconds:
//
//     value                      flags               text
//     0                          0                   "00"
//     90 minutes                 0                   "  1:30"
//     61 seconds                 S                   "01:01"
//     61 seconds                 FormatHours | S     "  0:01:01"
//     1d 2h 3min 4.005s          FormatDays | S | M  "  1  2:03:04.005"
//
// Days and hours are padded with blanks so that columns of such texts line
// up in listings; the smaller fields are zero-padded like a clock's.
//
// The conversions from signed counts check the sign before multiplying: a
// negative count converted to unsigned would turn into a span of thousands
// of years and pass unnoticed through every later comparison.
//
// Neither conversion checks the product for overflow: 2^64 units are more
// than 58,000 years, no span any caller asks for.

// Throws AssertionError for a negative count.
DeltaTime DeltaTime::fromMilliseconds(long long msec) {
    ASSERT_AT(34, msec >= 0, "msec=%d", static_cast<int>(msec));
    return DeltaTime(static_cast<unsigned long long>(msec) * unitsPerMillisecond);
}

// Throws AssertionError for a negative count. The details print the count
// as 32 bits, which shows every negative count a caller plausibly passes
// (small ones, or a difference of two times gone wrong) unchanged; the
// same holds for the milliseconds above.
DeltaTime DeltaTime::fromSeconds(long long seconds) {
    ASSERT_AT(43, seconds >= 0, "seconds=%d", static_cast<int>(seconds));
    return DeltaTime(static_cast<unsigned long long>(seconds) * unitsPerSecond);
}

namespace {

// Writes n in decimal at out, right-aligned in width columns filled with
// blanks; a wider number takes the room it needs. Returns the end.
char* putBlankPadded(char* out, unsigned long long n, int width) {
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (int i = count; i < width; i++)
        *out++ = ' ';
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

// Writes n as exactly width decimal digits; the caller has checked the range.
char* putZeroPadded(char* out, unsigned n, int width) {
    for (int i = width - 1; i >= 0; i--, n /= 10)
        out[i] = static_cast<char>('0' + n % 10);
    return out + width;
}

} // namespace

// The text is built left to right in a local buffer and copied into the
// result once. Its longest form is 8 digits of days (2^64 units are 21350398
// days), " 23:59:59.999" and the terminator; without days, up to 9 digits of
// hours lead. 64 bytes leave room to spare.
//
// Each field is taken from what the larger fields left over, so only the
// leading field can exceed its usual range: days have no upper limit, and
// without FormatDays neither have the hours. The checks on the smaller
// fields state the ranges that the remainders guarantee; none of them can
// fail for any value.
String DeltaTime::format(int flags) const {
    char text[64];
    char* out = text;
    unsigned long long rest = _value;

    if (flags & FormatDays) {
        out = putBlankPadded(out, rest / unitsPerDay, 3);
        rest %= unitsPerDay;
    }

    // Hours: after days always, in two columns behind a separating blank;
    // alone in three columns, and only when asked for or not 0.
    unsigned long long hours = rest / unitsPerHour;
    rest %= unitsPerHour;
    if (flags & FormatDays) {
        // The day count has taken everything above 23 hours.
        unsigned n = static_cast<unsigned>(hours);
        ASSERT_AT(101, n <= 24, "n=%d", n);
        *out++ = ' ';
        out = putBlankPadded(out, n, 2);
        *out++ = ':';
    } else if ((flags & FormatHours) || hours != 0) {
        out = putBlankPadded(out, hours, 3);
        *out++ = ':';
    }

    // Minutes are always present, as exactly two digits. The remainder of
    // the hour cannot hold 60 minutes, nor the remainder of the minute 60
    // seconds; the checks guard the two-digit fields all the same, as the
    // last check guards the three-digit one.
    //
    // The fields below never need more than their fixed widths, so the
    // text stays inside the buffer whatever the value.
    //
    // Minutes.
    unsigned n = static_cast<unsigned>(rest / unitsPerMinute);
    ASSERT_AT(120, n < 60, "n=%d", n);
    out = putZeroPadded(out, n, 2);
    if (flags & FormatSeconds) {
        rest %= unitsPerMinute;

        // Seconds, behind a colon, from what is left of the minute;
        // below 60 as the minutes are.
        *out++ = ':';
        n = static_cast<unsigned>(rest / unitsPerSecond);
        ASSERT_AT(129, n < 60, "n=%d", n);
        out = putZeroPadded(out, n, 2);

        // Milliseconds only together with seconds: a text "mm.mmm" without
        // the seconds between them would read as fractional minutes.
        if (flags & FormatMilliseconds) {
            rest %= unitsPerSecond;

            // Behind a point, as exactly three digits.
            *out++ = '.';
            n = static_cast<unsigned>(rest / unitsPerMillisecond);
            ASSERT_AT(140, n < 1000, "n=%d", n);
            out = putZeroPadded(out, n, 3);
        }
    }
    *out = '\0';

    String result;
    result.append(static_cast<const char*>(text));
    return result;
}
