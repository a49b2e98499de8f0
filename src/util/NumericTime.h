// NumericTime: a broken-down calendar time with the layout of the system's struct tm, except
// that tm_year holds the full year (2024) rather than years since 1900.
// A plain value; tm_zone points at the system's zone abbreviation and is not owned.
// Values need no locking; the conversions use gmtime_r and localtime_r, so several threads
// may convert at once.
#pragma once

#include <ctime>

#include "lang/String.h"

class BinaryTime;
class StringParser;

class NumericTime {
public:
    int tm_sec;
    int tm_min;
    int tm_hour;
    int tm_mday;
    int tm_mon;  // 0 = January
    int tm_year; // the full year
    int tm_wday; // 0 = Sunday
    int tm_yday;
    int tm_isdst;
    long tm_gmtoff; // seconds east of UTC
    const char* tm_zone;

    // Every field 0.
    static NumericTime zero();
    // The time broken down as UTC or as local time; an AssertionError for the infinite time.
    static NumericTime toUtc(const BinaryTime& time);
    static NumericTime toLocal(const BinaryTime& time);
    // The current time (the fake time while one is set) as UTC or as local time.
    static NumericTime utcTime();
    static NumericTime localTime();

    // The Gregorian rule on tm_year.
    bool isLeapYear() const;
    // Day, month and year are equal.
    bool isSameDateAs(const NumericTime& other) const;
    // 28 to 31 for tm_mon 0-11 in tm_year, 0 for any other month.
    int maxDaysInMonth() const;
    // A copy one calendar day later or earlier; the time of day and the weekday, day of the
    // year and zone fields are copied, not recomputed.
    NumericTime dayAfter() const;
    NumericTime dayBefore() const;
    // Seconds from a to b, for two readings less than a day apart (the same instant as UTC
    // and as local time gives the zone offset).
    static int timeOffset(const NumericTime& a, const NumericTime& b);

    // YYYY-MM-DD hh:mm:ss; the year with as many digits as it has.
    String format() const;
    // YYYY-MM-DD.
    String formatDate() const;
    // hh:mm:ss.
    String formatTime() const;
    // The ctime form without its line feed: Tue Mar  5 14:07:09 2024.
    String formatCtime() const;
    // The zone offset tm_gmtoff as a sign and four digits, +hhmm or -hhmm, in whole minutes
    // truncated toward zero; offsets of 14 hours and more keep the form (+1400).
    String formatZone() const;
    // The current UTC time for HTTP headers: Tue, 05 Mar 2024 13:07:09 GMT.
    static String formatCurrentGmtTimeRfc1123();
    // The current local time for mail headers: Tue, 5 Mar 2024 14:07:09 +0100.
    static String formatCurrentRfc2822Date();

    // Reads YYYY-MM-DD hh:mm:ss at the parser's position and leaves it after the seconds.
    // Throws ParseException with the bare reason ("syntax error", "year (1969) out of range").
    NumericTime& parse(StringParser& parser);
    // Reads exactly YYYY-MM-DD hh:mm:ss, or exactly YYYY-MM-DD, the whole text. Throws
    // ParseException "Error parsing timestamp \"<text>\": <reason>".
    NumericTime& parse(const StringDsc& text);
    NumericTime& parseDate(const StringDsc& text);

private:
    void readDate(StringParser& parser);
    void readTime(StringParser& parser);
    NumericTime& parseWhole(const StringDsc& text, bool withTime);
};
