/*
 * Tests a broken-down calendar time that extends struct tm but keeps the full year in tm_year.
 * Conversions and text forms are compared with the C library over the sample instants and time
 * zones from the test support, while edge cases have tables of their own. Functions that read the
 * current time are made repeatable with FakeTimeGuard. The zone is pinned before anything is
 * converted, because local results depend on it. Parsing, date steps and offsets between two
 * readings are checked on hand-built values from makeTime.
 */
#include "util/NumericTime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "TimeTestSupport.h"
#include "lang/Throwable.h"
#include "util/BinaryTime.h"
#include "util/StringParser.h"

namespace {

// Takes the month from 1 and stores it from 0, but keeps the year as given. Nothing is
// range-checked, so tests can build month 13 or day 100, and the weekday, day of year and zone
// fields stay 0.
NumericTime makeTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    NumericTime time = NumericTime::zero();
    time.tm_year = year;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

std::string systemFormat(const char* format, const struct tm& fields) {
    char buffer[128];
    size_t length = strftime(buffer, sizeof buffer, format, &fields);
    // strftime returns the length without the terminator, and 0 when the text does not fit, which
    // would show up here as an empty string.
    return std::string(buffer, length);
}

void expectSameFields(const struct tm& expected, const NumericTime& actual) {
    EXPECT_EQ(expected.tm_sec, actual.tm_sec);
    EXPECT_EQ(expected.tm_min, actual.tm_min);
    EXPECT_EQ(expected.tm_hour, actual.tm_hour);
    EXPECT_EQ(expected.tm_mday, actual.tm_mday);
    EXPECT_EQ(expected.tm_mon, actual.tm_mon);
    // The one field that differs: struct tm counts years from 1900, NumericTime holds 2024 as
    // 2024.
    EXPECT_EQ(expected.tm_year + 1900, actual.tm_year);
    EXPECT_EQ(expected.tm_wday, actual.tm_wday);
    EXPECT_EQ(expected.tm_yday, actual.tm_yday);
    EXPECT_EQ(expected.tm_isdst, actual.tm_isdst);
    EXPECT_EQ(expected.tm_gmtoff, actual.tm_gmtoff);
    // Compares the zone names as text, since the two sides need not share a pointer.
    EXPECT_STREQ(expected.tm_zone, actual.tm_zone);
}

// Replaces the current time for the life of the object. Clearing it in the destructor means that a
// test left early, by a failed assertion or an exception, does not pass its fake time on to later
// tests.
class FakeTimeGuard {
public:
    explicit FakeTimeGuard(time_t seconds) { BinaryTime::setFakeTime(BinaryTime::fromTimet(seconds)); }
    ~FakeTimeGuard() { BinaryTime::clearFakeTime(); }
};

} // namespace

TEST(NumericTimeTest, ZeroClearsEveryField) {
    NumericTime time;
    // Fills the object with a non-zero pattern first, so that a field missed by zero() would keep
    // it and be noticed.
    memset(&time, 0x5a, sizeof time);
    time = NumericTime::zero();
    // The month is stored from 0 and therefore prints as 01, while the day really is 0 and prints
    // as 00.
    EXPECT_EQ("0-01-00 00:00:00", toStd(time.format()));
    EXPECT_EQ(0, time.tm_wday);
    EXPECT_EQ(0, time.tm_yday);
    EXPECT_EQ(0, time.tm_isdst);
    EXPECT_EQ(0, time.tm_gmtoff);
    EXPECT_EQ(nullptr, time.tm_zone);
}

TEST(NumericTimeTest, ConversionsMatchTheSystemLibrary) {
    for (const char* zone : oddTimeZones()) {
        // Both the C library and NumericTime convert under the same pinned zone; otherwise the
        // local results could not be compared.
        ScopedTimeZone pinned(zone);
        for (time_t instant : sampleInstants()) {
            SCOPED_TRACE(testing::Message() << zone << " " << instant);
            struct tm expected;
            gmtime_r(&instant, &expected);
            expectSameFields(expected, NumericTime::toUtc(BinaryTime::fromTimet(instant)));
            // Reuses the structure from the UTC check, which is fine because the call fills in
            // every field that is compared.
            localtime_r(&instant, &expected);
            expectSameFields(expected, NumericTime::toLocal(BinaryTime::fromTimet(instant)));
        }
    }
}

TEST(NumericTimeTest, ConversionClampsCountsBeyondInfiniteAndRejectsInfinite) {
    // 2147483652 lies five seconds above 2147483647, the last second that can be shown, and is
    // brought down to it. A count of -1 ends at the same ceiling, not at a date before 1970.
    EXPECT_EQ("2038-01-19 03:14:07", toStd(NumericTime::toUtc(BinaryTime::fromTimet(2147483652LL)).format()));
    EXPECT_EQ("2038-01-19 03:14:07", toStd(NumericTime::toUtc(BinaryTime::fromTimet(-1)).format()));
    std::string text = whatOf<AssertionError>([] { NumericTime::toUtc(BinaryTime::infinite()); });
    // The pattern leaves the line number open, so moving the check within its source does not
    // break the test. The parentheses are escaped because they would otherwise form a group.
    EXPECT_THAT(text, testing::MatchesRegex("`!isInfinite\\(\\)' false at src/util/BinaryTime:[0-9]+"));
}

TEST(NumericTimeTest, CurrentTimeFollowsTheFakeTime) {
    ScopedTimeZone pinned("Asia/Kathmandu");
    // This instant is 14:07:09 UTC. The pinned zone is 5 hours 45 minutes ahead, which gives
    // 19:52:09 and an offset of 5 * 3600 + 45 * 60 = 20700 seconds.
    FakeTimeGuard fake(1709647629);
    EXPECT_EQ("2024-03-05 14:07:09", toStd(NumericTime::utcTime().format()));
    EXPECT_EQ("2024-03-05 19:52:09", toStd(NumericTime::localTime().format()));
    EXPECT_EQ(20700, NumericTime::localTime().tm_gmtoff);
}

TEST(NumericTimeTest, CurrentTimeFollowsTheClock) {
    // The clock is read before and after the call, so the result must lie between the two
    // readings. Equality is allowed because all three usually fall within one second.
    time_t before = time(nullptr);
    NumericTime current = NumericTime::utcTime();
    time_t after = time(nullptr);
    // Going back through fromUtc turns the fields into a count of seconds that can be compared
    // with time().
    time_t seconds = BinaryTime::fromUtc(current).getTimet();
    EXPECT_LE(before, seconds);
    EXPECT_GE(after, seconds);
}

TEST(NumericTimeTest, TextFormsMatchTheSystemLibrary) {
    for (const char* zone : oddTimeZones()) {
        ScopedTimeZone pinned(zone);
        for (time_t instant : sampleInstants()) {
            SCOPED_TRACE(testing::Message() << zone << " " << instant);
            struct tm fields;
            // The expected texts come from the C library's own fields and not from NumericTime, so
            // a mistake in the conversion cannot hide one in the formatting.
            localtime_r(&instant, &fields);
            NumericTime time = NumericTime::toLocal(BinaryTime::fromTimet(instant));
            EXPECT_EQ(systemFormat("%Y-%m-%d %H:%M:%S", fields), toStd(time.format()));
            EXPECT_EQ(systemFormat("%Y-%m-%d", fields), toStd(time.formatDate()));
            EXPECT_EQ(systemFormat("%H:%M:%S", fields), toStd(time.formatTime()));
            EXPECT_EQ(systemFormat("%z", fields), toStd(time.formatZone()));
            char ctimeText[32];
            ASSERT_NE(nullptr, asctime_r(&fields, ctimeText));
            // asctime_r ends its text with a line break, which formatCtime does not write, so the
            // last character is left out.
            EXPECT_EQ(std::string(ctimeText, strlen(ctimeText) - 1), toStd(time.formatCtime()));
        }
    }
}

TEST(NumericTimeTest, CtimeFormPadsTheDayWithABlank) {
    struct {
        NumericTime time;
        int weekday;
        const char* expected;
    } rows[] = {
        {makeTime(2024, 3, 5, 14, 7, 9), 2, "Tue Mar  5 14:07:09 2024"},
        {makeTime(2024, 3, 10, 0, 0, 0), 0, "Sun Mar 10 00:00:00 2024"},
        {makeTime(2024, 12, 31, 23, 59, 59), 2, "Tue Dec 31 23:59:59 2024"},
        {makeTime(2024, 13, 100), 7, "??? ??? 100 00:00:00 2024"},
        {makeTime(2024, 0, 1), -1, "??? ???  1 00:00:00 2024"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.expected);
        // makeTime leaves the weekday at 0, so it is set here, and the rows cannot be const.
        row.time.tm_wday = row.weekday;
        EXPECT_EQ(row.expected, toStd(row.time.formatCtime()));
    }
}

TEST(NumericTimeTest, NamesOfWeekdaysAndMonths) {
    const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    NumericTime time = makeTime(2024, 1, 5, 14, 7, 9);
    for (int month = 0; month < 12; ++month) {
        time.tm_mon = month;
        // The weekday deliberately ignores the date: 5 January 2024 was a Friday, but "Sun" is
        // expected. formatCtime writes the stored field and does not work it out.
        time.tm_wday = month % 7;
        EXPECT_EQ(std::string(weekdays[month % 7]) + " " + months[month] + "  5 14:07:09 2024",
                  toStd(time.formatCtime()));
    }
}

TEST(NumericTimeTest, YearsKeepAllTheirDigitsAndOtherFieldsTwo) {
    // Two digits are the minimum for the fields after the year, so 5 becomes "05" but 100 stays
    // "100" and -1 stays "-1". The year is not padded at all: year 5 is "5" and year -44 is "-44".
    struct {
        NumericTime time;
        const char* expected;
    } rows[] = {
        {makeTime(2024, 3, 5, 14, 7, 9), "2024-03-05 14:07:09"},
        {makeTime(5, 1, 1), "5-01-01 00:00:00"},
        {makeTime(12345, 12, 31, 23, 59, 59), "12345-12-31 23:59:59"},
        {makeTime(-44, 3, 15, 12, 0, 0), "-44-03-15 12:00:00"},
        {makeTime(2024, 1, 100, 100, -1, 60), "2024-01-100 100:-1:60"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(row.expected, toStd(row.time.format()));
    }
    // The smallest int has no positive counterpart, so formatting that simply negates it would
    // fail. It is written as a subtraction because 2147483648 does not fit an int literal.
    NumericTime extreme = makeTime(-2147483647 - 1, 1, 1);
    EXPECT_EQ("-2147483648-01-01", toStd(extreme.formatDate()));
}

TEST(NumericTimeTest, ZoneOffsetsInWholeMinutes) {
    // Seconds are cut off towards zero and the sign follows the remaining minutes: -59 gives
    // "+0000", -60 gives "-0001" and 119 gives "+0001". Hours may grow beyond two digits, so
    // 360000 seconds, or 100 hours, become "+10000".
    struct {
        long offset;
        const char* expected;
    } rows[] = {
        {0, "+0000"},      {3600, "+0100"},   {-16200, "-0430"},  {20700, "+0545"}, {-12600, "-0330"},
        {50400, "+1400"},  {-43200, "-1200"}, {-59, "+0000"},     {-60, "-0001"},   {119, "+0001"},
        {-38400, "-1040"}, {93600, "+2600"},  {360000, "+10000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.offset);
        NumericTime time = NumericTime::zero();
        time.tm_gmtoff = row.offset;
        EXPECT_EQ(row.expected, toStd(time.formatZone()));
    }
}

TEST(NumericTimeTest, CurrentRfc1123AndRfc2822Dates) {
    for (const char* zone : oddTimeZones()) {
        ScopedTimeZone pinned(zone);
        for (time_t instant : sampleInstants()) {
            SCOPED_TRACE(testing::Message() << zone << " " << instant);
            // The functions under test take no time argument, so the instant is handed to them as
            // the current time. The guard ends with the loop body and the next instant sets its
            // own.
            FakeTimeGuard fake(instant);
            struct tm fields;
            gmtime_r(&instant, &fields);
            EXPECT_EQ(systemFormat("%a, %d %b %Y %H:%M:%S GMT", fields),
                      toStd(NumericTime::formatCurrentGmtTimeRfc1123()));
            localtime_r(&instant, &fields);
            // "%-d" is a glibc extension that writes the day without a leading zero; this form
            // needs it, while the GMT form above uses two digits.
            EXPECT_EQ(systemFormat("%a, %-d %b %Y %H:%M:%S %z", fields),
                      toStd(NumericTime::formatCurrentRfc2822Date()));
        }
    }
}

TEST(NumericTimeTest, CurrentDatesWriteDayFiveDifferently) {
    ScopedTimeZone pinned("Europe/Berlin");
    FakeTimeGuard fake(1709647629);
    // The same instant in both forms: "05" and the fixed "GMT" here, "5" and the local hour with
    // its offset of one hour below.
    EXPECT_EQ("Tue, 05 Mar 2024 14:07:09 GMT", toStd(NumericTime::formatCurrentGmtTimeRfc1123()));
    EXPECT_EQ("Tue, 5 Mar 2024 15:07:09 +0100", toStd(NumericTime::formatCurrentRfc2822Date()));
}

TEST(NumericTimeTest, ParseWholeText) {
    // A row expects either the formatted time or the complete error text. Days are checked against
    // 31 and not against the month, so 30 February is accepted. Leading zeros do not count towards
    // a number's size. 4294967295 still fits an unsigned 32-bit number and fails the range check,
    // while one more is "number too large". The date is checked before the time is read:
    // "1969-12-31 23:59" reports its year, not the incomplete time.
    struct {
        const char* text;
        const char* expected; // format() of the result, or the whole exception text
    } rows[] = {
        {"2024-03-05 14:07:09", "2024-03-05 14:07:09"},
        {"2024-02-30 10:00:00", "2024-02-30 10:00:00"},
        {"2024-1-5 7:3:9", "2024-01-05 07:03:09"},
        {"0002024-001-005 007:003:009", "2024-01-05 07:03:09"},
        {"1970-01-01 00:00:00", "1970-01-01 00:00:00"},
        {"2100-12-31 23:59:59", "2100-12-31 23:59:59"},
        {"1969-12-31 23:59:59", "Error parsing timestamp \"1969-12-31 23:59:59\": year (1969) out of range"},
        {"2101-01-01 00:00:00", "Error parsing timestamp \"2101-01-01 00:00:00\": year (2101) out of range"},
        {"2024-00-10 00:00:00", "Error parsing timestamp \"2024-00-10 00:00:00\": month (0) out of range"},
        {"2024-13-10 00:00:00", "Error parsing timestamp \"2024-13-10 00:00:00\": month (13) out of range"},
        {"2024-01-32 00:00:00", "Error parsing timestamp \"2024-01-32 00:00:00\": day (32) out of range"},
        {"2024-01-00 00:00:00", "Error parsing timestamp \"2024-01-00 00:00:00\": day (0) out of range"},
        {"2024-01-01 24:00:00", "Error parsing timestamp \"2024-01-01 24:00:00\": hours (24) out of range"},
        {"2024-01-01 23:60:00", "Error parsing timestamp \"2024-01-01 23:60:00\": minutes (60) out of range"},
        {"2024-01-01 23:59:60", "Error parsing timestamp \"2024-01-01 23:59:60\": seconds (60) out of range"},
        {"2024-01-01 4294967295:00:00",
         "Error parsing timestamp \"2024-01-01 4294967295:00:00\": hours (4294967295) out of range"},
        {"2024-01-01 4294967296:00:00",
         "Error parsing timestamp \"2024-01-01 4294967296:00:00\": number too large"},
        // The ranges are checked after all the numbers of the date, and of the time, are read.
        {"1969-13-32 25:61:61", "Error parsing timestamp \"1969-13-32 25:61:61\": year (1969) out of range"},
        {"2024-13-32 25:61:61", "Error parsing timestamp \"2024-13-32 25:61:61\": month (13) out of range"},
        {"2024-12-32 25:61:61", "Error parsing timestamp \"2024-12-32 25:61:61\": day (32) out of range"},
        {"2024-12-31 25:61:61", "Error parsing timestamp \"2024-12-31 25:61:61\": hours (25) out of range"},
        {"2024-12-31 23:61:61", "Error parsing timestamp \"2024-12-31 23:61:61\": minutes (61) out of range"},
        {"1969-12-31 23:59", "Error parsing timestamp \"1969-12-31 23:59\": year (1969) out of range"},
        {"2024-12-31 23:59", "Error parsing timestamp \"2024-12-31 23:59\": syntax error"},
        {"2024-01-01T10:00:00", "Error parsing timestamp \"2024-01-01T10:00:00\": syntax error"},
        {"2024-01-01  10:00:00", "Error parsing timestamp \"2024-01-01  10:00:00\": number missing"},
        {"2024-01-01 10:00:00Z",
         "Error parsing timestamp \"2024-01-01 10:00:00Z\": extraneous data after timestamp"},
        {"2024-01-01 10:00:00 ",
         "Error parsing timestamp \"2024-01-01 10:00:00 \": extraneous data after timestamp"},
        {"", "Error parsing timestamp \"\": number missing"},
        {" 2024-01-01 10:00:00", "Error parsing timestamp \" 2024-01-01 10:00:00\": number missing"},
        {"+2024-01-01 10:00:00", "Error parsing timestamp \"+2024-01-01 10:00:00\": number missing"},
        {"-2024-01-01 10:00:00",
         "Error parsing timestamp \"-2024-01-01 10:00:00\": unsigned number expected"},
        {"2024", "Error parsing timestamp \"2024\": syntax error"},
        {"2024-", "Error parsing timestamp \"2024-\": number missing"},
        {"2024/01/01 10:00:00", "Error parsing timestamp \"2024/01/01 10:00:00\": syntax error"},
        {"2024-01-01", "Error parsing timestamp \"2024-01-01\": syntax error"},
        {"2024-01-01 10:00", "Error parsing timestamp \"2024-01-01 10:00\": syntax error"},
        {"2024-01-01 10:00:", "Error parsing timestamp \"2024-01-01 10:00:\": number missing"},
        {"2024-01-01 10-00-00", "Error parsing timestamp \"2024-01-01 10-00-00\": syntax error"},
        {"99999999999-01-01 10:00:00",
         "Error parsing timestamp \"99999999999-01-01 10:00:00\": number too large"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        std::string actual;
        try {
            NumericTime time;
            time.parse(CString(row.text));
            actual = toStd(time.format());
            // The text has neither weekday nor zone, and parse() leaves both at 0 instead of
            // working them out. The result is plain fields, not a local or UTC instant.
            EXPECT_EQ(0, time.tm_wday);
            EXPECT_EQ(0, time.tm_gmtoff);
        } catch (const ParseException& e) {
            // Other exception types are not caught, so they fail the test instead of passing as an
            // expected message.
            actual = e.what();
        }
        EXPECT_EQ(row.expected, actual);
    }
}

TEST(NumericTimeTest, ParseAtParserPositionStopsAfterTheSeconds) {
    CString text("at 2024-01-01 10:00:00Z");
    // Parsing starts at position 3, behind "at ". The timestamp is 19 characters long, so the
    // parser must stop at 22, on the "Z".
    StringParser parser(text, 3);
    NumericTime time;
    // parse() returns the object it was called on, so calls can be chained.
    EXPECT_EQ(&time, &time.parse(parser));
    EXPECT_EQ("2024-01-01 10:00:00", toStd(time.format()));
    EXPECT_EQ(22, parser.getPosition());
    EXPECT_EQ('Z', parser.lookAhead());

    // These messages lack the "Error parsing timestamp" prefix with the quoted text. That is added
    // by the overload taking a whole string, which also refuses trailing data; this one leaves the
    // rest to the caller.
    struct {
        const char* text;
        const char* message;
    } rows[] = {
        {"2024-01-01T10:00:00", "syntax error"},
        {"2024-01-01 24:00:00", "hours (24) out of range"},
        {"1969-01-01 00:00:00", "year (1969) out of range"},
        {"2024-01-01 10:00", "syntax error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        StringParser bare(CString(row.text), 0);
        EXPECT_EQ(row.message, whatOf<ParseException>([&] { NumericTime().parse(bare); }));
    }
}

TEST(NumericTimeTest, ParseDate) {
    struct {
        const char* text;
        const char* expected;
    } rows[] = {
        {"2024-01-01", "2024-01-01 00:00:00"},
        {"2024-1-1", "2024-01-01 00:00:00"},
        {"2100-12-31", "2100-12-31 00:00:00"},
        {"2024-01-01 10:00:00",
         "Error parsing timestamp \"2024-01-01 10:00:00\": extraneous data after timestamp"},
        {"2024-01", "Error parsing timestamp \"2024-01\": syntax error"},
        {"2024-01-", "Error parsing timestamp \"2024-01-\": number missing"},
        {"1969-01-01", "Error parsing timestamp \"1969-01-01\": year (1969) out of range"},
        {"2024-02-32", "Error parsing timestamp \"2024-02-32\": day (32) out of range"},
        {"", "Error parsing timestamp \"\": number missing"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        std::string actual;
        try {
            // Starts with a time of day and a weekday that are not 0, so the expected 00:00:00
            // shows that parseDate() clears what the text does not mention.
            NumericTime time = makeTime(2000, 5, 5, 5, 5, 5);
            time.tm_wday = 3;
            time.parseDate(CString(row.text));
            actual = toStd(time.format());
            EXPECT_EQ(0, time.tm_wday);
        } catch (const ParseException& e) {
            actual = e.what();
        }
        EXPECT_EQ(row.expected, actual);
    }
}

TEST(NumericTimeTest, LeapYearsAndMonthLengths) {
    // A year divisible by 4 is a leap year, except for full centuries not divisible by 400: 1600
    // and 2000 are, 1900 and 2100 are not. The same rule goes on through year 0 into negative
    // years, where a remainder has to be tested for 0 and not for its sign.
    struct {
        int year;
        bool leap;
    } years[] = {{2000, true}, {2024, true}, {1900, false}, {2023, false}, {2100, false},
                 {1600, true}, {0, true},    {-4, true},    {-100, false}};
    for (const auto& row : years) {
        SCOPED_TRACE(row.year);
        EXPECT_EQ(row.leap, makeTime(row.year, 1, 1).isLeapYear());
        // February is where the month length depends on the leap year, so both functions have to
        // agree here.
        EXPECT_EQ(row.leap ? 29 : 28, makeTime(row.year, 2, 1).maxDaysInMonth());
    }
    const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int month = 1; month <= 12; ++month)
        EXPECT_EQ(days[month - 1], makeTime(2023, month, 1).maxDaysInMonth()) << month;
    // Months 0 and 13 are stored as -1 and 12, just outside the valid range, and give 0 days.
    EXPECT_EQ(0, makeTime(2023, 0, 1).maxDaysInMonth());
    EXPECT_EQ(0, makeTime(2023, 13, 1).maxDaysInMonth());
}

TEST(NumericTimeTest, SameDate) {
    NumericTime time = makeTime(2024, 3, 5, 14, 7, 9);
    // The time of day does not matter. The three refusals after this differ in day, month and
    // year, one field at a time, so none of the comparisons can be missing.
    EXPECT_TRUE(time.isSameDateAs(makeTime(2024, 3, 5, 0, 0, 0)));
    EXPECT_FALSE(time.isSameDateAs(makeTime(2024, 3, 6)));
    EXPECT_FALSE(time.isSameDateAs(makeTime(2024, 4, 5)));
    EXPECT_FALSE(time.isSameDateAs(makeTime(2023, 3, 5)));
}

TEST(NumericTimeTest, DayAfterAndBefore) {
    // Covers the places where a step changes more than the day: month ends of 28, 29, 30 and 31
    // days, both kinds of February, and the turn of the year in each direction.
    struct {
        NumericTime from;
        const char* after;
        const char* before;
    } rows[] = {
        {makeTime(2024, 2, 28), "2024-02-29", "2024-02-27"},
        {makeTime(2023, 2, 28), "2023-03-01", "2023-02-27"},
        {makeTime(2024, 12, 31), "2025-01-01", "2024-12-30"},
        {makeTime(2024, 3, 1), "2024-03-02", "2024-02-29"},
        {makeTime(2023, 3, 1), "2023-03-02", "2023-02-28"},
        {makeTime(2024, 1, 1), "2024-01-02", "2023-12-31"},
        {makeTime(2024, 4, 30), "2024-05-01", "2024-04-29"},
        {makeTime(2024, 5, 1), "2024-05-02", "2024-04-30"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(toStd(row.from.formatDate()));
        EXPECT_EQ(row.after, toStd(row.from.dayAfter().formatDate()));
        EXPECT_EQ(row.before, toStd(row.from.dayBefore().formatDate()));
    }
}

TEST(NumericTimeTest, DayStepsWalkTheCalendarLikeTheSystem) {
    // Every day from 1970 to 2037, against the system's own calendar; the time of day and
    // the other fields are copied, not recomputed.
    for (time_t day = 12 * 3600 + 34 * 60 + 56; day + 86400 <= 2147483647; day += 86400) {
        NumericTime today = NumericTime::toUtc(BinaryTime::fromTimet(day));
        NumericTime tomorrow = NumericTime::toUtc(BinaryTime::fromTimet(day + 86400));
        // The expected date is converted from the instant one day later, so it does not depend on
        // the stepping code. The loop ends while that later instant is still within the 31-bit
        // range.
        NumericTime after = today.dayAfter();
        NumericTime before = tomorrow.dayBefore();
        // Assertions end the test at the first wrong day. A calendar mistake could otherwise
        // report failures for most of the more than 24,000 days.
        ASSERT_TRUE(after.isSameDateAs(tomorrow)) << day;
        ASSERT_TRUE(before.isSameDateAs(today)) << day;
        // dayAfter() leaves the weekday and the day of the year as they were, so both still belong
        // to today. Callers that need them for the new date have to get them elsewhere.
        ASSERT_EQ(today.tm_wday, after.tm_wday);
        ASSERT_EQ(today.tm_yday, after.tm_yday);
        ASSERT_EQ("12:34:56", toStd(after.formatTime()));
        ASSERT_EQ(tomorrow.tm_wday, before.tm_wday);
    }
}

TEST(NumericTimeTest, TimeOffsetBetweenTwoReadings) {
    // The result is b minus a in seconds. The day of the month cannot simply be subtracted: from
    // 31 January 23:00 to 1 February 01:00 it falls from 31 to 1, yet the offset is +7200. At the
    // turn of the year the month falls as well, so the year has to decide the direction.
    struct {
        NumericTime a;
        NumericTime b;
        int expected;
    } rows[] = {
        {makeTime(2024, 1, 1, 23, 30), makeTime(2024, 1, 2, 0, 30), 3600},
        {makeTime(2024, 1, 2, 0, 30), makeTime(2024, 1, 1, 23, 30), -3600},
        {makeTime(2024, 3, 5, 14, 7, 9), makeTime(2024, 3, 5, 19, 52, 9), 20700},
        {makeTime(2024, 3, 5, 14, 7, 9), makeTime(2024, 3, 5, 10, 37, 9), -12600},
        {makeTime(2024, 1, 31, 23, 0), makeTime(2024, 2, 1, 1, 0), 7200},
        {makeTime(2024, 12, 31, 23, 0), makeTime(2025, 1, 1, 1, 0), 7200},
        {makeTime(2025, 1, 1, 1, 0), makeTime(2024, 12, 31, 22, 0), -10800},
        {makeTime(2024, 3, 5, 0, 0), makeTime(2024, 3, 5, 0, 0), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(toStd(row.a.format()) + " -> " + toStd(row.b.format()));
        EXPECT_EQ(row.expected, NumericTime::timeOffset(row.a, row.b));
    }
}

TEST(NumericTimeTest, TimeOffsetOfUtcAndLocalIsTheZoneOffset) {
    for (const char* zone : oddTimeZones()) {
        ScopedTimeZone pinned(zone);
        for (time_t instant : sampleInstants()) {
            SCOPED_TRACE(testing::Message() << zone << " " << instant);
            BinaryTime time = BinaryTime::fromTimet(instant);
            NumericTime local = NumericTime::toLocal(time);
            // UTC goes first and local time second, so zones ahead of UTC give a positive number,
            // as tm_gmtoff does. Swapping the arguments would turn the sign around.
            EXPECT_EQ(local.tm_gmtoff, NumericTime::timeOffset(NumericTime::toUtc(time), local));
        }
    }
}
