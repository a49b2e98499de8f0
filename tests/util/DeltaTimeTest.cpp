/*
 * Checks a time span held as an unsigned 64-bit count of 100-nanosecond units: its conversions,
 * its refusal of negative input and its text form. Expected values are built from the unit
 * constants below. The text form is tested twice, first against a table of hand-written edge
 * cases, then against formatWithSnprintf, a second implementation that runs over random values and
 * all 16 flag combinations.
 */
#include "util/DeltaTime.h"

#include "lang/Throwable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>

namespace {

// One millisecond is 10,000 units and one second 10,000,000. The ULL suffix carries through the
// products below; an hour is already 36,000,000,000 units, too many for 32 bits.
constexpr unsigned long long millisecond = 10000ULL;
constexpr unsigned long long second = 1000 * millisecond;
constexpr unsigned long long minute = 60 * second;
constexpr unsigned long long hour = 60 * minute;
constexpr unsigned long long day = 24 * hour;

// Returns the full exception text, including the source position. The expected strings therefore
// contain line numbers and must follow when the checks in the source move.
std::string assertionText(const std::function<void()>& action) {
    try {
        action();
    } catch (const AssertionError& e) {
        return e.what();
    }
    return "no AssertionError";
}

TEST(DeltaTimeTest, Conversions) {
    EXPECT_EQ(DeltaTime().hundredsNanoseconds(), 0u);
    EXPECT_EQ(DeltaTime(12345).hundredsNanoseconds(), 12345u);
    EXPECT_EQ(DeltaTime::fromHundredsNanoseconds(7).hundredsNanoseconds(), 7u);
    EXPECT_EQ(DeltaTime::fromSeconds(1).milliseconds(), 1000u);
    EXPECT_EQ(DeltaTime::fromSeconds(1).hundredsNanoseconds(), second);
    EXPECT_EQ(DeltaTime::fromSeconds(0).hundredsNanoseconds(), 0u);
    EXPECT_EQ(DeltaTime::fromMilliseconds(1999).seconds(), 1u);
    EXPECT_EQ(DeltaTime::fromMilliseconds(3).hundredsNanoseconds(), 3 * millisecond);
    // Conversions drop the remainder: 19999 / 10000 gives 1, not 2.
    EXPECT_EQ(DeltaTime(19999).milliseconds(), 1u);
    // seconds() keeps the low 32 bits of the count.
    EXPECT_EQ(DeltaTime(((1ULL << 32) + 5) * second + 9999999).seconds(), 5u);
    EXPECT_LT(DeltaTime(1), DeltaTime(2));
    EXPECT_EQ(DeltaTime::fromSeconds(2), DeltaTime::fromMilliseconds(2000));
}

TEST(DeltaTimeTest, NegativeCountsAreAssertionFailures) {
    EXPECT_EQ(assertionText([] { DeltaTime::fromSeconds(-3); }),
              "`seconds >= 0' false; seconds=-3 at src/util/DeltaTime:43");
    EXPECT_EQ(assertionText([] { DeltaTime::fromMilliseconds(-1); }),
              "`msec >= 0' false; msec=-1 at src/util/DeltaTime:34");
}

TEST(DeltaTimeTest, Format) {
    constexpr int D = DeltaTime::FormatDays, H = DeltaTime::FormatHours, S = DeltaTime::FormatSeconds,
                  M = DeltaTime::FormatMilliseconds;
    // The rows print flags as numbers and the random test counts from 0 to 15, so the four flags
    // must be exactly the lowest four bits.
    static_assert(D == 1 && H == 2 && S == 4 && M == 8);
    // Without flags, hours appear when they are not zero: 90 minutes give "  1:30" but 0 gives
    // "00". Widths are minimums, so larger numbers push the text wider instead of being cut.
    const struct {
        unsigned long long value;
        int flags;
        const char* expected;
    } rows[] = {
        {0, 0, "00"},
        {90 * minute, 0, "  1:30"},
        {61 * second, S, "01:01"},
        {61 * second, H | S, "  0:01:01"},
        {day + 2 * hour + 3 * minute + 4 * second + 5 * millisecond, D | S | M, "  1  2:03:04.005"},
        // Milliseconds need seconds; alone they change nothing.
        {61 * second + 5 * millisecond, M, "01"},
        {61 * second + 5 * millisecond, H | M, "  0:01"},
        {0, S | M, "00:00.000"},
        {0, D, "  0  0:00"},
        {0, H, "  0:00"},
        // Below a millisecond is truncated, as is below a minute without seconds.
        {19999, S | M, "00:00.001"},
        {59 * second + 999 * millisecond + 9999, 0, "00"},
        {59 * second + 999 * millisecond + 9999, S | M, "00:59.999"},
        {9 * hour + 5 * minute, H, "  9:05"},
        {99 * hour, 0, " 99:00"},
        {100 * hour, 0, "100:00"},
        {1000 * hour + 59 * minute, S, "1000:59:00"},
        // With days the hours take two columns behind a blank.
        {10 * hour, D, "  0 10:00"},
        {23 * hour + 59 * minute + 59 * second + 999 * millisecond, D | S | M, "  0 23:59:59.999"},
        {12 * day + 13 * hour, D | S, " 12 13:00:00"},
        {150 * day, D | H, "150  0:00"},
        {1234 * day + hour, D, "1234  1:00"},
        // The largest value: 2^64 - 1 units.
        {~0ULL, D | S | M, "21350398  5:36:10.955"},
        {~0ULL, 0, "512409557:36"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "value " << row.value << ", flags " << row.flags);
        String text = DeltaTime(row.value).format(row.flags);
        // Compares by pointer and length, so surplus or missing characters at the end count as a
        // difference.
        EXPECT_EQ(std::string(text.pointer, text.length), row.expected);
    }
}

// The text form written with snprintf's own padding ("%3llu", "%02llu"), field by field.
std::string formatWithSnprintf(unsigned long long v, int flags) {
    char field[32];
    std::string text;
    auto add = [&](const char* format, unsigned long long n) {
        snprintf(field, sizeof field, format, n);
        text += field;
    };
    // Taking the days out first leaves less than 24 hours. Without this flag the hours carry the
    // whole span, so 150 days would read as 3600 hours.
    if (flags & DeltaTime::FormatDays) {
        add("%3llu", v / day);
        v %= day;
    }
    const unsigned long long hours = v / hour;
    v %= hour;
    // With days the hours are written even when they are zero, as in "  0  0:00".
    if (flags & DeltaTime::FormatDays)
        add(" %2llu:", hours);
    else if ((flags & DeltaTime::FormatHours) || hours != 0)
        add("%3llu:", hours);
    add("%02llu", v / minute);
    if (flags & DeltaTime::FormatSeconds) {
        // For 61 seconds the remainder after whole minutes is 10,000,000 units, which divides to
        // 1. Milliseconds are nested in here, so their flag has no effect without seconds.
        add(":%02llu", v % minute / second);
        if (flags & DeltaTime::FormatMilliseconds)
            add(".%03llu", v % second / millisecond);
    }
    return text;
}

// Every combination of flags over values from a fixed seed: spans of seconds, hours, days
// and the whole 64-bit range.
TEST(DeltaTimeTest, FormatAgreesWithSnprintf) {
    // The fixed seed makes a failure repeatable.
    std::mt19937_64 random(20261220);
    const unsigned long long ranges[] = {minute, hour, 2 * day, 1000 * day, ~0ULL};
    for (unsigned long long range : ranges) {
        for (int i = 0; i < 200; i++) {
            // The remainder stays below the range, so the largest 64-bit value cannot occur here;
            // the table above covers it.
            const unsigned long long value = random() % range;
            for (int flags = 0; flags < 16; flags++) {
                String text = DeltaTime(value).format(flags);
                // Stops at the first difference, as one mistake could otherwise report thousands
                // of the 16,000 comparisons.
                ASSERT_EQ(std::string(text.pointer, text.length), formatWithSnprintf(value, flags))
                    << "value " << value << ", flags " << flags;
            }
        }
    }
}

} // namespace
