/*
 * Checks BinaryTime, a count of seconds since 1970 in which 2147483647 means infinite, against
 * fixed values and against the C library. The helpers at, utc and local supply the expected times,
 * and the table-driven tests compare them with what BinaryTime calculates, formats and parses.
 * Tests that depend on local time pin a zone with ScopedTimeZone first, because mktime and
 * localtime_r use the zone of the process. The fake clock is static state of BinaryTime, so the
 * fixture clears it after each test.
 */
#include "util/BinaryTime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/time.h>

#include "TimeTestSupport.h"
#include "lang/Throwable.h"
#include "util/DeltaTime.h"
#include "util/NumericTime.h"

namespace {

// Negative seconds are allowed and become huge unsigned counts, which the tests use for values
// beyond infinite.
BinaryTime at(long long seconds) {
    return BinaryTime::fromTimet(seconds);
}

// The system's reading of a UTC calendar time, the oracle for the parsers.
long long utc(int year, int month, int day, int hour, int minute, int second) {
    struct tm fields = {};
    // struct tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm normalises fields that are out of range: 2023-02-31 becomes 2023-03-03. The tests
    // expect the same of BinaryTime.
    return timegm(&fields);
}

// The counterpart of utc for the zone in force at the time of the call, so a ScopedTimeZone must
// already be alive when it is used.
long long local(int year, int month, int day, int hour, int minute, int second) {
    struct tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // -1 lets mktime find out by itself whether daylight saving time applies on that date; 0 or 1
    // would impose an answer and could shift the result by an hour.
    fields.tm_isdst = -1;
    return mktime(&fields);
}

std::string systemFormat(const char* format, const struct tm& fields) {
    char buffer[128];
    // strftime returns 0 when the result doesn't fit and leaves the buffer undefined. Building the
    // string from the length then gives an empty string rather than garbage.
    size_t length = strftime(buffer, sizeof buffer, format, &fields);
    return std::string(buffer, length);
}

// Stands for the line number in an assertion's text, so that the expected messages survive edits
// that move the assertion within its source.
const char* const assertionLine = "[0-9]+";

class BinaryTimeTest : public testing::Test {
protected:
    // Runs after a failed test too, so a fake time can't leak into the tests that follow.
    void TearDown() override { BinaryTime::clearFakeTime(); }
};

} // namespace

TEST_F(BinaryTimeTest, SpecialValues) {
    EXPECT_TRUE(BinaryTime::zero().isZero());
    EXPECT_TRUE(BinaryTime().equals(at(0)));
    EXPECT_FALSE(BinaryTime::zero().isInfinite());
    EXPECT_TRUE(BinaryTime::infinite().isInfinite());
    // Infinite is an ordinary count with a reserved value: a time built from 2147483647 seconds
    // can't be told from it, while one second less is a normal time.
    EXPECT_TRUE(BinaryTime::infinite().equals(at(2147483647)));
    EXPECT_FALSE(at(2147483646).isInfinite());
    EXPECT_FALSE(at(1).isZero());
    EXPECT_EQ(2147483647ULL, BinaryTime::_infiniteValue);
    EXPECT_EQ(116444736000000000ULL, BinaryTime::_timeTOrigin64);
    EXPECT_EQ(0ULL, BinaryTime::_timeTOrigin);
    // Pins the object to the size of a 64-bit count, with no room for a separate infinite flag.
    EXPECT_EQ(8u, sizeof(BinaryTime));
}

// A count above 2147483647 keeps its exact value. equals and isInfinite look at that exact value,
// whereas compareTo and getTimet cap it first. So 2147483647 + 5 is neither infinite nor equal to
// it, yet compares as 0.
TEST_F(BinaryTimeTest, BeyondInfiniteComparesAsInfinite) {
    BinaryTime beyond = BinaryTime::infinite().plusSeconds(5);
    EXPECT_FALSE(beyond.isInfinite());
    EXPECT_EQ(0, beyond.compareTo(BinaryTime::infinite()));
    EXPECT_FALSE(beyond.equals(BinaryTime::infinite()));
    EXPECT_TRUE(beyond.equals(at(2147483652LL)));
    EXPECT_EQ(2147483647, beyond.getTimet());
    // -1 becomes the largest unsigned count, which lies beyond infinite and is capped to
    // 2147483647.
    EXPECT_EQ(2147483647, at(-1).getTimet());
    EXPECT_EQ(0, at(0).getTimet());
    EXPECT_EQ(2147483646, at(2147483646).getTimet());
}

// compareTo returns the difference of the capped counts, not just a sign. For -1 against 5, the
// left side is capped to 2147483647 and the result is 2147483647 - 5 = 2147483642. Capping also
// keeps the difference within an int. The row with 4294967296 shows that the cap works on all 64
// bits: cut to 32 bits, the value would be 0 and compare equal.
TEST_F(BinaryTimeTest, CompareClampsAtInfinite) {
    struct {
        long long a;
        long long b;
        int expected;
    } rows[] = {
        {5, 3, 2},
        {3, 5, -2},
        {7, 7, 0},
        {0, 2147483647, -2147483647},
        {2147483647, 0, 2147483647},
        {-1, 2147483647, 0},
        {-1, 5, 2147483642},
        {5, -3600, -2147483642},
        {2147483652LL, 2147483647, 0},
        {-1, -2, 0},
        {4294967296LL, 0, 2147483647},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.a << " vs " << row.b);
        EXPECT_EQ(row.expected, at(row.a).compareTo(at(row.b)));
    }
}

// Only the exact infinite value is refused; a count beyond it is capped without an assertion, as
// BeyondInfiniteComparesAsInfinite shows.
TEST_F(BinaryTimeTest, InfiniteHasNoTimet) {
    std::string text = whatOf<AssertionError>([] { BinaryTime::infinite().getTimet(); });
    EXPECT_THAT(text, testing::MatchesRegex(std::string("`!isInfinite\\(\\)' false at src/util/BinaryTime:") +
                                            assertionLine));
}

TEST_F(BinaryTimeTest, Arithmetic) {
    BinaryTime time = at(1000);
    // Comparing addresses proves that the operator returns the object itself and not a copy, so
    // that calls can be chained.
    EXPECT_EQ(&time, &(time += 5));
    EXPECT_TRUE(time.equals(at(1005)));
    EXPECT_EQ(&time, &(time -= 10));
    EXPECT_TRUE(time.equals(at(995)));
    time += -995;
    EXPECT_TRUE(time.isZero());
    time -= -7;
    EXPECT_TRUE(time.equals(at(7)));
    // Going below zero is not an error: 7 - 8 wraps to the count that at(-1) has.
    time -= 8;
    EXPECT_TRUE(time.equals(at(-1)));

    BinaryTime base = at(100);
    // plusSeconds returns a new time, and the line after it checks that base stayed at 100.
    EXPECT_TRUE(base.plusSeconds(-30).equals(at(70)));
    EXPECT_TRUE(base.equals(at(100)));

    base += DeltaTime::fromSeconds(90);
    EXPECT_TRUE(base.equals(at(190)));
    // Only whole seconds of the span are added: 2999 ms count as 2, so 190 becomes 192.
    base += DeltaTime::fromMilliseconds(2999);
    EXPECT_TRUE(base.equals(at(192)));
    // The whole seconds of the span count as a signed 32-bit number.
    base += DeltaTime::fromSeconds(4294967295LL);
    // 4294967295 read as a signed 32-bit number is -1, hence 192 - 1 = 191.
    EXPECT_TRUE(base.equals(at(191)));
}

TEST_F(BinaryTimeTest, Difference) {
    DeltaTime span = at(1000) - at(400);
    EXPECT_EQ(600u, span.seconds());
    EXPECT_EQ(0u, (at(5) - at(5)).seconds());
    // The subtraction uses the exact counts, which gives 5, although its precondition sees both
    // sides capped and therefore equal.
    EXPECT_EQ(5u, (BinaryTime::infinite().plusSeconds(5) - BinaryTime::infinite()).seconds());
    // DeltaTime's seconds are unsigned here, so an earlier time minus a later one is refused. The
    // message carries the compareTo result, 5 - 10 = -5.
    std::string text = whatOf<AssertionError>([] { (void)(at(5) - at(10)); });
    EXPECT_THAT(text, testing::MatchesRegex(std::string("`t1.compareTo\\(t2\\) >= 0' false; compare=-5 at "
                                                        "src/util/BinaryTime:") +
                                            assertionLine));
}

// High-resolution time counts 10,000,000 ticks per second, and 1970 lies at 116444736000000000.
// One second after it is therefore 116444736010000000. Infinite gets no special value in this
// direction; its count is converted like any other.
TEST_F(BinaryTimeTest, HighResolutionTimestamps) {
    EXPECT_EQ(116444736000000000ULL, at(0).toHiresTimestamp());
    EXPECT_EQ(116444736010000000ULL, at(1).toHiresTimestamp());
    EXPECT_EQ(116444736000000000ULL + 2147483647ULL * 10000000ULL, BinaryTime::infinite().toHiresTimestamp());
    // The way back drops the fraction: 9,999,999 ticks after 1970 are still second 0, and one more
    // tick makes second 1. One tick before 1970 wraps to 18446744073709551615, which divided by
    // 10,000,000 gives 1844674407370 seconds.
    struct {
        unsigned long long timestamp;
        long long expected;
    } rows[] = {
        {116444736000000000ULL, 0},
        {116444736009999999ULL, 0},
        {116444736010000000ULL, 1},
        {116444736000000000ULL + 1709647629ULL * 10000000ULL + 1234567, 1709647629},
        // Before 1970 the unsigned difference wraps around.
        {116444735999999999ULL, static_cast<long long>(18446744073709551615ULL / 10000000ULL)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.timestamp);
        EXPECT_TRUE(BinaryTime::fromHiresTimestamp(row.timestamp).equals(at(row.expected)));
    }
}

TEST_F(BinaryTimeTest, ClockReadings) {
    // The fake time is set to show that it has no effect here. If either reading obeyed it, the
    // result would be second 1000, far below the lower bounds taken next.
    BinaryTime::setFakeTime(at(1000));
    struct timeval before;
    gettimeofday(&before, nullptr);
    // time() reads the kernel's coarse clock, which may still show the last
    // second while gettimeofday shows the next: compare each with its own.
    time_t secondsBefore = time(nullptr);
    // Both readings sit between a before and an after sample of the same clock. That order makes
    // the bounds hold however long the test is suspended between the calls, provided the system
    // clock isn't set back.
    unsigned long long hires = BinaryTime::hiresTimestamp();
    BinaryTime real = BinaryTime::nowDisregardingFakeTime();
    time_t secondsAfter = time(nullptr);
    struct timeval after;
    gettimeofday(&after, nullptr);
    // Converts to the scale of hiresTimestamp: a microsecond is 10 ticks, so 1 s and 5 µs become
    // 10,000,050 ticks plus the value for 1970.
    auto ticks = [](const timeval& t) {
        return static_cast<unsigned long long>(t.tv_sec) * 10000000ULL + t.tv_usec * 10ULL +
               116444736000000000ULL;
    };
    EXPECT_LE(ticks(before), hires);
    EXPECT_GE(ticks(after), hires);
    EXPECT_LE(secondsBefore, real.getTimet());
    EXPECT_GE(secondsAfter, real.getTimet());
}

TEST_F(BinaryTimeTest, FakeTimeStopsTheClock) {
    time_t before = time(nullptr);
    BinaryTime::setFakeTime(at(1709647629));
    // Repeated readings must not advance while a fake time is set.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(BinaryTime::now().equals(at(1709647629)));
    // nowPlusSeconds starts from the fake time too: 1709647629 - 29 = 1709647600.
    EXPECT_TRUE(BinaryTime::nowPlusSeconds(-29).equals(at(1709647600)));
    EXPECT_LE(before, BinaryTime::nowDisregardingFakeTime().getTimet());
    EXPECT_TRUE(BinaryTime::_fakeTimeSet);

    // Infinite is accepted as a fake time, so the flag _fakeTimeSet and not a special value tells
    // whether one is in force.
    BinaryTime::setFakeTime(BinaryTime::infinite());
    EXPECT_TRUE(BinaryTime::now().isInfinite());

    BinaryTime::clearFakeTime();
    EXPECT_FALSE(BinaryTime::_fakeTimeSet);
    // After clearing, now must lie between two readings of the real clock.
    time_t now = BinaryTime::now().getTimet();
    EXPECT_LE(before, now);
    EXPECT_GE(time(nullptr), now);
    // This call reads the clock again, possibly a second later than now, so only a lower bound can
    // be checked.
    EXPECT_GE(BinaryTime::nowPlusSeconds(60).getTimet(), now + 60);
}

TEST_F(BinaryTimeTest, FakeLocalTime) {
    // St. John's is 3 hours 30 minutes behind UTC on this date, so local 14:07:09 is 17:37:09 UTC.
    // A conversion that handled whole hours only would be noticed.
    ScopedTimeZone pinned("America/St_Johns");
    BinaryTime::setFakeLocalTime(CString("2024-03-05 14:07:09"));
    EXPECT_TRUE(BinaryTime::now().equals(at(local(2024, 3, 5, 14, 7, 9))));
    EXPECT_TRUE(BinaryTime::now().equals(at(utc(2024, 3, 5, 17, 37, 9))));

    EXPECT_EQ("Error parsing timestamp \"2024-03-05\": syntax error",
              whatOf<ParseException>([] { BinaryTime::setFakeLocalTime(CString("2024-03-05")); }));
    // The failed call must leave the earlier fake time in force: the text is parsed before
    // anything is changed.
    EXPECT_TRUE(BinaryTime::now().equals(at(utc(2024, 3, 5, 17, 37, 9))));

    BinaryTime::setFakeLocalTime(CString("Infinite"));
    EXPECT_TRUE(BinaryTime::now().isInfinite());
}

TEST_F(BinaryTimeTest, FromCalendarFieldsMatchesTheSystem) {
    // Some rows are no real calendar times and have to be normalised as the system does it:
    // 2024-01-01 25:61:61 becomes 2024-01-02 02:02:01. The two rows at 02:30 fall, in Berlin for
    // example, into the hour skipped in spring and the hour repeated in autumn.
    struct {
        int year, month, day, hour, minute, second;
    } rows[] = {
        {2024, 3, 5, 14, 7, 9},  {1970, 1, 1, 0, 0, 0},      {2023, 2, 31, 0, 0, 0},
        {2024, 2, 30, 10, 0, 0}, {2024, 3, 31, 2, 30, 0},    {2024, 10, 27, 2, 30, 0},
        {2038, 1, 19, 3, 14, 7}, {2100, 12, 31, 23, 59, 59}, {2024, 1, 1, 25, 61, 61},
    };
    for (const char* zone : oddTimeZones()) {
        ScopedTimeZone pinned(zone);
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << zone << " " << row.year << "-" << row.month << "-" << row.day
                                            << " " << row.hour << ":" << row.minute);
            NumericTime fields = NumericTime::zero();
            // Unlike struct tm, NumericTime holds the full year in tm_year, whereas its month
            // still counts from 0.
            fields.tm_year = row.year;
            fields.tm_mon = row.month - 1;
            fields.tm_mday = row.day;
            fields.tm_hour = row.hour;
            fields.tm_min = row.minute;
            fields.tm_sec = row.second;
            // A deliberately fixed flag. local passes -1 to mktime, so the results agree in winter
            // only if fromLocal doesn't rely on the caller's flag.
            fields.tm_isdst = 1;
            EXPECT_TRUE(BinaryTime::fromUtc(fields).equals(
                at(utc(row.year, row.month, row.day, row.hour, row.minute, row.second))));
            EXPECT_TRUE(BinaryTime::fromLocal(fields).equals(
                at(local(row.year, row.month, row.day, row.hour, row.minute, row.second))));
        }
    }
    // The parser lets February 31 through and the conversion carries the excess days over:
    // February 2023 has 28 days, so day 31 is March 3.
    EXPECT_EQ("2023-03-03 00:00:00",
              toStd(BinaryTime::fromUtc(NumericTime().parse(CString("2023-02-31 00:00:00"))).formatUtc()));
}

TEST_F(BinaryTimeTest, FormatMatchesTheSystemLibrary) {
    for (const char* zone : oddTimeZones()) {
        ScopedTimeZone pinned(zone);
        for (time_t instant : sampleInstants()) {
            SCOPED_TRACE(testing::Message() << zone << " " << instant);
            BinaryTime time = at(instant);
            struct tm fields;
            // fields is filled twice, first in UTC and then in local time, and each expected text
            // has to be built before the next call overwrites it.
            gmtime_r(&instant, &fields);
            EXPECT_EQ(systemFormat("%Y-%m-%d %H:%M:%S", fields), toStd(time.formatUtc()));
            localtime_r(&instant, &fields);
            EXPECT_EQ(systemFormat("%Y-%m-%d %H:%M:%S", fields), toStd(time.formatLocal()));
            EXPECT_EQ(systemFormat("%Y-%m-%d %H:%M:%S%z", fields), toStd(time.formatLocalWithTimeZone()));
        }
    }
}

TEST_F(BinaryTimeTest, FormatEdges) {
    ScopedTimeZone pinned("Pacific/Kiritimati");
    EXPECT_EQ("1970-01-01 00:00:00", toStd(at(0).formatUtc()));
    // In 1970 this zone was 10 hours 40 minutes behind UTC, so midnight falls on the previous day
    // at 13:20. Later it is 14 hours ahead, which moves the next line's 14:07:09 UTC to 04:07:09
    // on the following day.
    EXPECT_EQ("1969-12-31 13:20:00-1040", toStd(at(0).formatLocalWithTimeZone()));
    EXPECT_EQ("2024-03-06 04:07:09+1400", toStd(at(1709647629).formatLocalWithTimeZone()));
    // A count beyond infinite is capped to 2147483647 and printed as that date, not as "infinite",
    // which is kept for the exact value.
    EXPECT_EQ("2038-01-19 03:14:07", toStd(at(2147483652LL).formatUtc()));
    for (BinaryTime infinite : {BinaryTime::infinite(), at(2147483647)}) {
        EXPECT_EQ("infinite", toStd(infinite.formatUtc()));
        EXPECT_EQ("infinite", toStd(infinite.formatLocal()));
        EXPECT_EQ("infinite", toStd(infinite.formatLocalWithTimeZone()));
    }
}

// Each pair of rows is one second apart. The offset has to be looked up for the instant itself: in
// autumn the local clock goes back from 02:59:59 to 02:00:00, and only the printed offset keeps
// the two apart.
TEST_F(BinaryTimeTest, FormatAcrossTheBerlinDaylightSavingChange) {
    ScopedTimeZone pinned("Europe/Berlin");
    struct {
        long long instant;
        const char* expected;
    } rows[] = {
        {1711846799, "2024-03-31 01:59:59+0100"},
        {1711846800, "2024-03-31 03:00:00+0200"},
        {1729990799, "2024-10-27 02:59:59+0200"},
        {1729990800, "2024-10-27 02:00:00+0100"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.instant);
        EXPECT_EQ(row.expected, toStd(at(row.instant).formatLocalWithTimeZone()));
    }
}

// The zone is mandatory and is either a capital Z or a sign with two digits for hours and
// optionally two for minutes, with or without a colon. The offset is subtracted: +0545 is 5 * 3600
// + 45 * 60 = 20700 seconds, so the result is base - 20700. Text after Z or after complete minutes
// is ignored, but after the hours alone only a single colon may stand.
TEST_F(BinaryTimeTest, Parse) {
    const long long base = utc(2024, 3, 5, 14, 7, 9);
    struct {
        const char* text;
        long long expected; // used when message is null
        const char* message;
    } rows[] = {
        {"2024-03-05 14:07:09Z", base, nullptr},
        {"2024-03-05 14:07:09Zulu and more", base, nullptr},
        {"2024-03-05 14:07:09+0100", base - 3600, nullptr},
        {"2024-03-05 14:07:09+01:00", base - 3600, nullptr},
        {"2024-03-05 14:07:09+01", base - 3600, nullptr},
        {"2024-03-05 14:07:09+01:", base - 3600, nullptr},
        {"2024-03-05 14:07:09+0100 trailing", base - 3600, nullptr},
        {"2024-03-05 14:07:09-0130", base + 5400, nullptr},
        {"2024-03-05 14:07:09+0545", base - 20700, nullptr},
        {"2024-03-05 14:07:09-03:30", base + 12600, nullptr},
        {"2024-03-05 14:07:09+1400", base - 50400, nullptr},
        {"2024-03-05 14:07:09-1200", base + 43200, nullptr},
        {"2024-3-5 14:7:9Z", base, nullptr},
        {"2024-02-30 10:00:00Z", utc(2024, 3, 1, 10, 0, 0), nullptr},
        {"1970-01-01 00:00:00Z", 0, nullptr},
        {"2038-01-19 03:14:07Z", 2147483647, nullptr},
        {"2100-12-31 23:59:59Z", utc(2100, 12, 31, 23, 59, 59), nullptr},
        // Before 1970: a count beyond infinite, as a negative time_t gives.
        {"1970-01-01 00:00:00+0100", -3600, nullptr},
        {"INFINITE", 2147483647, nullptr},
        {"infinite", 2147483647, nullptr},
        {"InFiNiTe", 2147483647, nullptr},
        {"2024-03-05 14:07:09", 0,
         "error parsing time \"2024-03-05 14:07:09\": invalid or missing time zone"},
        {"2024-03-05 14:07:09 +0100", 0,
         "error parsing time \"2024-03-05 14:07:09 +0100\": invalid or missing time zone"},
        {"2024-03-05 14:07:09z", 0,
         "error parsing time \"2024-03-05 14:07:09z\": invalid or missing time zone"},
        {"2024-03-05 14:07:09+1x", 0, "error parsing time \"2024-03-05 14:07:09+1x\": error in time zone"},
        {"2024-03-05 14:07:09+", 0, "error parsing time \"2024-03-05 14:07:09+\": error in time zone"},
        {"2024-03-05 14:07:09-0", 0, "error parsing time \"2024-03-05 14:07:09-0\": error in time zone"},
        {"2024-03-05 14:07:09+01x", 0, "error parsing time \"2024-03-05 14:07:09+01x\": error in time zone"},
        {"2024-03-05 14:07:09+01 ", 0, "error parsing time \"2024-03-05 14:07:09+01 \": error in time zone"},
        {"2024-03-05 14:07:09+01:3", 0,
         "error parsing time \"2024-03-05 14:07:09+01:3\": error in time zone"},
        {"2024-03-05 14:07:09+013", 0, "error parsing time \"2024-03-05 14:07:09+013\": error in time zone"},
        {"2024-03-05 14:07:09+01::00", 0,
         "error parsing time \"2024-03-05 14:07:09+01::00\": error in time zone"},
        {"infinite ", 0, "error parsing time \"infinite \": number missing"},
        {"infinit", 0, "error parsing time \"infinit\": number missing"},
        {"", 0, "error parsing time \"\": number missing"},
        {"2024-13-05 14:07:09Z", 0, "error parsing time \"2024-13-05 14:07:09Z\": month (13) out of range"},
        {"1969-12-31 23:59:59Z", 0, "error parsing time \"1969-12-31 23:59:59Z\": year (1969) out of range"},
        {"2024-03-05T14:07:09Z", 0, "error parsing time \"2024-03-05T14:07:09Z\": syntax error"},
        {"2024-03-05 -14:07:09Z", 0,
         "error parsing time \"2024-03-05 -14:07:09Z\": unsigned number expected"},
        {"2024-03-05 14:07:99999999999Z", 0,
         "error parsing time \"2024-03-05 14:07:99999999999Z\": number too large"},
    };
    // The rows with dates past 2038 rely on equals comparing exact counts; compareTo would cap
    // them and accept any late date.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        if (row.message) {
            EXPECT_EQ(row.message, whatOf<ParseException>([&] { BinaryTime::parse(CString(row.text)); }));
        } else {
            EXPECT_TRUE(BinaryTime::parse(CString(row.text)).equals(at(row.expected)));
        }
    }
}

// Berlin is one hour ahead of UTC in winter and two in summer, so 14:07:09 in March gives 13:07:09
// UTC and 08:00 in July gives 06:00. For the skipped and the repeated 02:30, mktime's choice is
// the expected one. In contrast to parse, anything after the time is an error, even a Z.
TEST_F(BinaryTimeTest, ParseLocal) {
    ScopedTimeZone pinned("Europe/Berlin");
    struct {
        const char* text;
        long long expected;
        const char* message;
    } rows[] = {
        {"2024-03-05 14:07:09", utc(2024, 3, 5, 13, 7, 9), nullptr},
        {"2024-07-01 08:00:00", utc(2024, 7, 1, 6, 0, 0), nullptr},
        {"2024-03-31 01:59:59", 1711846799, nullptr},
        {"2024-03-31 03:00:00", 1711846800, nullptr},
        {"2024-03-31 02:30:00", local(2024, 3, 31, 2, 30, 0), nullptr},
        {"2024-10-27 02:30:00", local(2024, 10, 27, 2, 30, 0), nullptr},
        {"2024-02-30 10:00:00", utc(2024, 3, 1, 9, 0, 0), nullptr},
        {"INFINITE", 2147483647, nullptr},
        {"2024-03-05 14:07:09Z", 0,
         "Error parsing timestamp \"2024-03-05 14:07:09Z\": extraneous data after timestamp"},
        {"infinite ", 0, "Error parsing timestamp \"infinite \": number missing"},
        {"2024-03-05", 0, "Error parsing timestamp \"2024-03-05\": syntax error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        if (row.message) {
            EXPECT_EQ(row.message,
                      whatOf<ParseException>([&] { BinaryTime::parseLocal(CString(row.text)); }));
        } else {
            EXPECT_TRUE(BinaryTime::parseLocal(CString(row.text)).equals(at(row.expected)));
        }
    }
}

TEST_F(BinaryTimeTest, FormattedTimesParseBack) {
    for (const char* zone : oddTimeZones()) {
        ScopedTimeZone pinned(zone);
        for (time_t instant : sampleInstants()) {
            SCOPED_TRACE(testing::Message() << zone << " " << instant);
            BinaryTime time = at(instant);
            // formatUtc writes no zone and parse insists on one, so the Z is added by hand.
            String utcText = time.formatUtc();
            utcText.append("Z");
            EXPECT_TRUE(BinaryTime::parse(utcText).equals(time));
            struct tm fields;
            localtime_r(&instant, &fields);
            // tm_year counts from 1900, so 70 is 1970. Instant 0 is in 1969 for zones west of
            // Greenwich, and the parsers reject that year.
            if (fields.tm_year < 70)
                continue; // a local date before 1970 is outside the parsers' range
            EXPECT_TRUE(BinaryTime::parse(time.formatLocalWithTimeZone()).equals(time));
            // A local text is ambiguous only near a change of the zone's offset.
            auto offsetAt = [](time_t when) {
                struct tm near;
                localtime_r(&when, &near);
                // Seconds east of UTC, including daylight saving time, so a change of either kind
                // shows up as a different number.
                return near.tm_gmtoff;
            };
            // The offset must be the same a day earlier and a day later. Otherwise one local text
            // may name two instants, as 02:30 does in Berlin on 2024-10-27, and parseLocal could
            // return the other one.
            if (offsetAt(instant - 86400) == fields.tm_gmtoff &&
                offsetAt(instant + 86400) == fields.tm_gmtoff) {
                EXPECT_TRUE(BinaryTime::parseLocal(time.formatLocal()).equals(time));
            }
        }
    }
}
