/*
 * Breaks instants down into calendar fields, and turns such fields into text and back. On the way
 * out, gmtime_r or localtime_r fills a struct tm, fromSystemFields() copies it with the full year,
 * and a TextBuilder strings the fields together. On the way in, readDate() has to run before
 * readTime() because it zeroes the whole value, and parseWhole() adds the check for trailing text
 * and the wrapping of error messages. Neither parsing nor the day arithmetic computes the weekday,
 * the day of the year or the zone.
 */
#include "util/NumericTime.h"

#include <cstddef>

#include "lang/Throwable.h"
#include "util/BinaryTime.h"
#include "util/StringParser.h"

// The conversions copy field by field, but the value keeps the system's layout.
static_assert(sizeof(NumericTime) == sizeof(struct tm));
// Equal size alone would not reveal a system that orders or pads these trailing fields
// differently.
static_assert(offsetof(NumericTime, tm_gmtoff) == offsetof(struct tm, tm_gmtoff));
static_assert(offsetof(NumericTime, tm_zone) == offsetof(struct tm, tm_zone));

namespace {

const char* const weekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The fields are public and may hold any int, so the index is checked before it reaches the table.
const char* weekdayName(int weekday) {
    return weekday >= 0 && weekday <= 6 ? weekdayNames[weekday] : "???";
}

const char* monthName(int month) {
    return month >= 0 && month <= 11 ? monthNames[month] : "???";
}

// Collects one text form in a stack buffer and hands it over as one String, so that each
// form costs a single allocation. Every form fits: the longest holds six numbers of at most
// 20 characters each and fewer than 30 fixed characters.
class TextBuilder {
public:
    // User-provided, so that TextBuilder() does not zero the buffer first.
    TextBuilder() : _length(0) {}

    TextBuilder& text(const char* piece) {
        while (*piece)
            _buffer[_length++] = *piece++;
        return *this;
    }

    TextBuilder& character(char c) {
        _buffer[_length++] = c;
        return *this;
    }

    // Decimal, with a '-' for negative values and no leading zeros.
    TextBuilder& number(long long value) {
        // Negated as unsigned, because -value would overflow for the smallest long long; this way
        // it yields 2^63.
        unsigned long long magnitude =
            value < 0 ? 0 - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
        if (value < 0)
            character('-');
        // The largest magnitude, 2^63, has 19 digits, so 20 places are enough.
        char digits[20];
        int count = 0;
        // Runs at least once, so that 0 gives "0" rather than nothing.
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        // The digits were produced lowest first: 305 is stored as 5, 0, 3 and copied out
        // backwards.
        while (count)
            _buffer[_length++] = digits[--count];
        return *this;
    }

    // Two digits for 0-99; a field outside that range keeps all its digits.
    TextBuilder& twoDigits(long long value) {
        if (value < 0 || value > 99)
            return number(value);
        _buffer[_length++] = static_cast<char>('0' + value / 10);
        _buffer[_length++] = static_cast<char>('0' + value % 10);
        return *this;
    }

    // Right-aligned in two places, blank-padded.
    TextBuilder& blankPadded(int value) {
        // A negative value gets no blank, since its sign already fills the first place.
        if (value >= 0 && value <= 9)
            character(' ');
        return number(value);
    }

    TextBuilder& date(const NumericTime& time) {
        number(time.tm_year).character('-');
        // Widened before the 1 is added, so that even the largest int in tm_mon does not overflow.
        twoDigits(static_cast<long long>(time.tm_mon) + 1).character('-');
        return twoDigits(time.tm_mday);
    }

    TextBuilder& timeOfDay(const NumericTime& time) {
        twoDigits(time.tm_hour).character(':');
        twoDigits(time.tm_min).character(':');
        return twoDigits(time.tm_sec);
    }

    // Whole minutes east of UTC, truncated toward zero, as a sign, hours and minutes.
    TextBuilder& zone(long offsetSeconds) {
        // The sign comes from the whole minutes, not the seconds: 19800 gives 330 and "+0530", -90
        // gives -1 and "-0001", but -30 gives 0 and "+0000".
        long long offsetMinutes = offsetSeconds / 60;
        long long minutes = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
        character(offsetMinutes < 0 ? '-' : '+');
        twoDigits(minutes / 60);
        return twoDigits(minutes % 60);
    }

    String toString() const { return String(StringDsc(_buffer, _length)); }

private:
    // Six numbers of 20 characters and 30 fixed ones make 150. The appending methods do not check
    // the bound, so a new or longer form must be counted against this size. There is no
    // terminating null; _length alone marks the end.
    char _buffer[160];
    int _length;
};

NumericTime fromSystemFields(const struct tm& system) {
    NumericTime time;
    time.tm_sec = system.tm_sec;
    time.tm_min = system.tm_min;
    time.tm_hour = system.tm_hour;
    time.tm_mday = system.tm_mday;
    time.tm_mon = system.tm_mon;
    // The system counts from 1900, so 124 becomes 2024. A NumericTime passed to a system function
    // as a struct tm would need this undone.
    time.tm_year = system.tm_year + 1900;
    time.tm_wday = system.tm_wday;
    time.tm_yday = system.tm_yday;
    time.tm_isdst = system.tm_isdst;
    time.tm_gmtoff = system.tm_gmtoff;
    time.tm_zone = system.tm_zone;
    return time;
}

long long secondsOfDay(const NumericTime& time) {
    return time.tm_hour * 3600LL + time.tm_min * 60LL + time.tm_sec;
}

// Gives the bare reason, such as "month (13) out of range"; parseWhole() puts the quoted text in
// front of it.
[[noreturn]] void throwOutOfRange(const char* field, unsigned value) {
    String message{CString(field)};
    message.append(" (").append(value).append(") out of range");
    throw ParseException(message);
}

void expectSeparator(StringParser& parser, char separator) {
    if (!parser.skipChar(separator))
        throw ParseException(CString("syntax error"));
}

[[noreturn]] void throwWrapped(const StringDsc& text, const ParseException& reason) {
    String message(CString("Error parsing timestamp \""));
    message.append(text).append("\": ").append(reason.getMessage());
    throw ParseException(message);
}

// Used only for whole texts. In the date-only form a time of day after the date also counts as
// extraneous.
void expectEnd(const StringParser& parser) {
    if (!parser.atEnd())
        throw ParseException(CString("extraneous data after timestamp"));
}

} // namespace

NumericTime NumericTime::zero() {
    NumericTime time;
    time.tm_sec = 0;
    time.tm_min = 0;
    time.tm_hour = 0;
    time.tm_mday = 0;
    time.tm_mon = 0;
    time.tm_year = 0;
    time.tm_wday = 0;
    time.tm_yday = 0;
    time.tm_isdst = 0;
    time.tm_gmtoff = 0;
    time.tm_zone = nullptr;
    return time;
}

NumericTime NumericTime::toUtc(const BinaryTime& time) {
    time_t seconds = time.getTimet();
    struct tm system;
    gmtime_r(&seconds, &system);
    return fromSystemFields(system);
}

NumericTime NumericTime::toLocal(const BinaryTime& time) {
    time_t seconds = time.getTimet();
    struct tm system;
    localtime_r(&seconds, &system);
    return fromSystemFields(system);
}

NumericTime NumericTime::utcTime() {
    return toUtc(BinaryTime::now());
}

NumericTime NumericTime::localTime() {
    return toLocal(BinaryTime::now());
}

// 2024 passes by the first test, 1900 fails it as a full century, and 2000 passes by the second.
bool NumericTime::isLeapYear() const {
    return (tm_year % 4 == 0 && tm_year % 100 != 0) || tm_year % 400 == 0;
}

bool NumericTime::isSameDateAs(const NumericTime& other) const {
    return tm_mday == other.tm_mday && tm_mon == other.tm_mon && tm_year == other.tm_year;
}

int NumericTime::maxDaysInMonth() const {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Keeps the table index in range for a month that was set by hand or carried too far.
    if (tm_mon < 0 || tm_mon > 11)
        return 0;
    return tm_mon == 1 && isLeapYear() ? 29 : days[tm_mon];
}

NumericTime NumericTime::dayAfter() const {
    NumericTime next = *this;
    // The limit is that of the month being left: 2024-02-28 becomes the 29th, while 2023-02-28
    // reaches 29, exceeds 28 and turns into March 1. December 31 carries on into the year.
    if (++next.tm_mday > next.maxDaysInMonth()) {
        next.tm_mday = 1;
        if (++next.tm_mon > 11) {
            next.tm_mon = 0;
            ++next.tm_year;
        }
    }
    return next;
}

NumericTime NumericTime::dayBefore() const {
    NumericTime previous = *this;
    if (previous.tm_mday > 1) {
        --previous.tm_mday;
    } else if (previous.tm_mon == 0) {
        --previous.tm_year;
        previous.tm_mon = 11;
        previous.tm_mday = 31;
    } else {
        // The month steps back first, because maxDaysInMonth() reads tm_mon: 2024-03-01 becomes
        // month 1 and then day 29. January needs no lookup, as December has 31 days.
        --previous.tm_mon;
        previous.tm_mday = previous.maxDaysInMonth();
    }
    return previous;
}

int NumericTime::timeOffset(const NumericTime& a, const NumericTime& b) {
    // The difference of the clock readings alone ignores midnight; the dates then correct it by
    // one day. From 23:30 to 00:30 on the next day it is -82800, and adding 86400 gives 3600.
    long long offset = secondsOfDay(b) - secondsOfDay(a);
    bool bLater = b.tm_year > a.tm_year || (b.tm_year == a.tm_year && b.tm_mon > a.tm_mon) ||
                  (b.tm_year == a.tm_year && b.tm_mon == a.tm_mon && b.tm_mday > a.tm_mday);
    if (bLater)
        offset += 86400;
    else if (b.tm_mday != a.tm_mday) // only the day numbers decide: the readings are less than a day apart
        offset -= 86400;
    return static_cast<int>(offset);
}

// The temporary builder lives until the end of the full expression, so toString() still reads a
// valid buffer.
String NumericTime::format() const {
    return TextBuilder().date(*this).character(' ').timeOfDay(*this).toString();
}

String NumericTime::formatDate() const {
    return TextBuilder().date(*this).toString();
}

String NumericTime::formatTime() const {
    return TextBuilder().timeOfDay(*this).toString();
}

String NumericTime::formatCtime() const {
    TextBuilder text;
    text.text(weekdayName(tm_wday)).character(' ').text(monthName(tm_mon)).character(' ');
    text.blankPadded(tm_mday).character(' ').timeOfDay(*this).character(' ');
    return text.number(tm_year).toString();
}

String NumericTime::formatZone() const {
    return TextBuilder().zone(tm_gmtoff).toString();
}

// The clock is read once, so date and time of day belong to the same instant. The names come from
// the fixed English tables, which keeps the header independent of the process locale.
String NumericTime::formatCurrentGmtTimeRfc1123() {
    NumericTime time = utcTime();
    TextBuilder text;
    text.text(weekdayName(time.tm_wday)).text(", ").twoDigits(time.tm_mday).character(' ');
    text.text(monthName(time.tm_mon)).character(' ').number(time.tm_year).character(' ');
    return text.timeOfDay(time).text(" GMT").toString();
}

String NumericTime::formatCurrentRfc2822Date() {
    NumericTime time = localTime();
    TextBuilder text;
    // The day goes through number(), giving "5" where the HTTP form gives "05".
    text.text(weekdayName(time.tm_wday)).text(", ").number(time.tm_mday).character(' ');
    text.text(monthName(time.tm_mon)).character(' ').number(time.tm_year).character(' ');
    return text.timeOfDay(time).character(' ').zone(time.tm_gmtoff).toString();
}

// Zeroing first means that a failed parse leaves a zero value rather than the old one, and that a
// date without a time reads as midnight. The ranges are checked only after both separators, so
// "1969/01/01" is reported as a syntax error and not as a bad year.
void NumericTime::readDate(StringParser& parser) {
    *this = zero();
    unsigned year = parser.scanUnsigned();
    expectSeparator(parser, '-');
    unsigned month = parser.scanUnsigned();
    expectSeparator(parser, '-');
    unsigned day = parser.scanUnsigned();
    if (year < 1970 || year > 2100)
        throwOutOfRange("year", year);
    if (month < 1 || month > 12)
        throwOutOfRange("month", month);
    if (day < 1 || day > 31)
        throwOutOfRange("day", day);
    tm_year = static_cast<int>(year);
    // The text counts months from 1, the field from 0.
    tm_mon = static_cast<int>(month) - 1;
    tm_mday = static_cast<int>(day);
}

// Stores nothing until all three numbers have passed, so a bad time leaves the date just read with
// a time of 00:00:00.
void NumericTime::readTime(StringParser& parser) {
    expectSeparator(parser, ' ');
    unsigned hours = parser.scanUnsigned();
    expectSeparator(parser, ':');
    unsigned minutes = parser.scanUnsigned();
    expectSeparator(parser, ':');
    unsigned seconds = parser.scanUnsigned();
    if (hours > 23)
        throwOutOfRange("hours", hours);
    if (minutes > 59)
        throwOutOfRange("minutes", minutes);
    if (seconds > 59)
        throwOutOfRange("seconds", seconds);
    tm_hour = static_cast<int>(hours);
    tm_min = static_cast<int>(minutes);
    tm_sec = static_cast<int>(seconds);
}

// Does not demand the end of the text, so the caller can go on reading behind the seconds;
// exceptions pass through unwrapped.
NumericTime& NumericTime::parse(StringParser& parser) {
    readDate(parser);
    readTime(parser);
    return *this;
}

NumericTime& NumericTime::parse(const StringDsc& text) {
    return parseWhole(text, true);
}

NumericTime& NumericTime::parseDate(const StringDsc& text) {
    return parseWhole(text, false);
}

// Both whole-text forms share this path, so their errors look alike. The end check sits inside the
// try block so that its message is wrapped too; exceptions other than ParseException pass
// unchanged.
NumericTime& NumericTime::parseWhole(const StringDsc& text, bool withTime) {
    try {
        StringParser parser(text, 0);
        readDate(parser);
        if (withTime)
            readTime(parser);
        expectEnd(parser);
    } catch (const ParseException& e) {
        throwWrapped(text, e);
    }
    return *this;
}
