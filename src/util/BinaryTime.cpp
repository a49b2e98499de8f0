/*
 * Handles times as unsigned counts of seconds and converts them to and from time_t, calendar
 * fields, text and finer timestamps. Text is parsed into NumericTime fields, which become a struct
 * tm, then a time_t, then a BinaryTime; formatting goes back through NumericTime. now() and
 * nowPlusSeconds() answer from a process-wide fake time while one is set, whereas hiresTimestamp()
 * reads the system clock regardless.
 */
#include "util/BinaryTime.h"

#include <sys/time.h>

#include "lang/Assert.h"
#include "lang/Throwable.h"
#include "util/DeltaTime.h"
#include "util/NumericTime.h"
#include "util/StringParser.h"

bool BinaryTime::_fakeTimeSet = false;
BinaryTime BinaryTime::_fakeTime;

namespace {

// Counts beyond infinite, including those made from negative time_t values, count as infinite.
unsigned long long clamped(unsigned long long value) {
    return value > BinaryTime::_infiniteValue ? BinaryTime::_infiniteValue : value;
}

// Lets a negative amount be added to an unsigned count by wrapping: -5 becomes 2^64 - 5, and 100
// plus that is 95.
unsigned long long fromSigned(long long seconds) {
    return static_cast<unsigned long long>(seconds);
}

// The whole text must be the word, in any letter case; a trailing space already fails the length
// test.
bool isInfiniteWord(const StringDsc& text) {
    return text.length == 8 && text.equalsIgnoreCase("infinite");
}

// One digit of a zone offset: consumed and returned, or "error in time zone".
int readZoneDigit(StringParser& parser) {
    if (parser.atEnd())
        throw ParseException(CString("error in time zone"));
    unsigned character = parser.lookAhead();
    if (character < '0' || character > '9')
        throw ParseException(CString("error in time zone"));
    parser.advance(1);
    return static_cast<int>(character - '0');
}

int readTwoZoneDigits(StringParser& parser) {
    // Read in its own statement, since the operands of + may be evaluated in either order: "30"
    // must give 3 * 10 + 0.
    int tens = readZoneDigit(parser);
    return tens * 10 + readZoneDigit(parser);
}

// Reads the zone that must follow the seconds at once and applies it to the UTC reading of
// the calendar fields.
BinaryTime applyZone(StringParser& parser, BinaryTime utc) {
    if (parser.atEnd())
        throw ParseException(CString("invalid or missing time zone"));
    unsigned sign = parser.lookAhead();
    if (sign == 'Z')
        return utc;
    if (sign != '+' && sign != '-')
        throw ParseException(CString("invalid or missing time zone"));
    parser.advance(1);
    int hours = readTwoZoneDigits(parser);
    int minutes = 0;
    // The minutes are optional: "-05" ends here and keeps 0.
    if (!parser.atEnd()) {
        parser.skipChar(':');
        if (!parser.atEnd())
            minutes = readTwoZoneDigits(parser);
    }
    // "+0530" gives 5 * 3600 + 30 * 60 = 19800, so 14:00:00 becomes 08:30:00 UTC.
    int offset = hours * 3600 + minutes * 60;
    // A zone east of UTC is ahead of it: 14:00:00+0100 is 13:00:00 UTC.
    return sign == '+' ? utc.plusSeconds(-offset) : utc.plusSeconds(offset);
}

struct tm toSystemFields(const NumericTime& fields, int daylightSaving) {
    struct tm system = {};
    system.tm_sec = fields.tm_sec;
    system.tm_min = fields.tm_min;
    system.tm_hour = fields.tm_hour;
    system.tm_mday = fields.tm_mday;
    system.tm_mon = fields.tm_mon;
    // struct tm counts years from 1900, so 2024 becomes 124. The subtraction is made in long long,
    // where no int year can overflow it.
    system.tm_year = static_cast<int>(static_cast<long long>(fields.tm_year) - 1900);
    system.tm_wday = fields.tm_wday;
    system.tm_yday = fields.tm_yday;
    system.tm_isdst = daylightSaving;
    return system;
}

} // namespace

// Clamping both sides first makes any two counts at or beyond _infiniteValue compare equal.
int BinaryTime::compareTo(const BinaryTime& other) const {
    return static_cast<int>(static_cast<long long>(clamped(_value)) -
                            static_cast<long long>(clamped(other._value)));
}

// Precondition: the time is finite, as infinite names no moment that a time_t could hold.
time_t BinaryTime::getTimet() const {
    ASSERT(!isInfinite());
    return static_cast<time_t>(clamped(_value));
}

BinaryTime& BinaryTime::operator+=(int seconds) {
    _value += fromSigned(seconds);
    return *this;
}

BinaryTime& BinaryTime::operator-=(int seconds) {
    _value -= fromSigned(seconds);
    return *this;
}

BinaryTime& BinaryTime::operator+=(const DeltaTime& delta) {
    _value += fromSigned(static_cast<int>(delta.seconds()));
    return *this;
}

BinaryTime BinaryTime::plusSeconds(int seconds) const {
    BinaryTime result = *this;
    return result += seconds;
}

BinaryTime BinaryTime::now() {
    return _fakeTimeSet ? _fakeTime : nowDisregardingFakeTime();
}

BinaryTime BinaryTime::nowPlusSeconds(int seconds) {
    return now().plusSeconds(seconds);
}

BinaryTime BinaryTime::nowDisregardingFakeTime() {
    return fromTimet(time(nullptr));
}

// Counts in units of 100 nanoseconds: 2 seconds and 5 microseconds give 20000000 + 50, added to
// _timeTOrigin64.
unsigned long long BinaryTime::hiresTimestamp() {
    struct timeval clock;
    gettimeofday(&clock, nullptr);
    return static_cast<unsigned long long>(clock.tv_sec) * 10000000ULL +
           static_cast<unsigned long long>(clock.tv_usec) * 10ULL + _timeTOrigin64;
}

void BinaryTime::setFakeTime(BinaryTime time) {
    _fakeTime = time;
    _fakeTimeSet = true;
}

void BinaryTime::setFakeLocalTime(const CString& text) {
    setFakeTime(parseLocal(text));
}

void BinaryTime::clearFakeTime() {
    _fakeTimeSet = false;
}

unsigned long long BinaryTime::toHiresTimestamp() const {
    return _value * 10000000ULL + _timeTOrigin64;
}

// Drops the fraction of a second: 29999999 units past _timeTOrigin64 make 2 seconds. The timestamp
// must not lie before that origin, or the unsigned subtraction wraps.
BinaryTime BinaryTime::fromHiresTimestamp(unsigned long long timestamp) {
    return BinaryTime((timestamp - _timeTOrigin64) / 10000000ULL + _timeTOrigin);
}

BinaryTime BinaryTime::fromUtc(const NumericTime& fields) {
    // UTC has no daylight saving, hence 0. timegm() may normalise the struct it is given, which is
    // a local copy, so fields stays untouched.
    struct tm system = toSystemFields(fields, 0);
    return fromTimet(timegm(&system));
}

BinaryTime BinaryTime::fromLocal(const NumericTime& fields) {
    // -1 lets mktime() decide from the local zone's rules whether daylight saving applies at that
    // time.
    struct tm system = toSystemFields(fields, -1);
    return fromTimet(mktime(&system));
}

String BinaryTime::formatUtc() const {
    // Infinite has no calendar fields, so it is answered before any conversion.
    if (isInfinite())
        return String(CString("infinite"));
    return NumericTime::toUtc(*this).format();
}

String BinaryTime::formatLocal() const {
    if (isInfinite())
        return String(CString("infinite"));
    return NumericTime::toLocal(*this).format();
}

String BinaryTime::formatLocalWithTimeZone() const {
    if (isInfinite())
        return String(CString("infinite"));
    NumericTime local = NumericTime::toLocal(*this);
    String text = local.format();
    // The zone is taken from the same fields as the text, so both describe one moment.
    text.append(local.formatZone());
    return text;
}

BinaryTime BinaryTime::parse(const StringDsc& text) {
    if (isInfiniteWord(text))
        return infinite();
    // Failures in the fields and in the zone both end in the handler below, which puts the quoted
    // input before the reason, such as "invalid or missing time zone".
    try {
        StringParser parser(text, 0);
        NumericTime fields;
        fields.parse(parser);
        return applyZone(parser, fromUtc(fields));
    } catch (const ParseException& e) {
        String message(CString("error parsing time \""));
        message.append(text).append("\": ").append(e.getMessage());
        throw ParseException(message);
    }
}

// Applies no zone: the fields are taken as local time. A ParseException passes through as thrown,
// without the quoted input that parse() adds.
BinaryTime BinaryTime::parseLocal(const StringDsc& text) {
    if (isInfiniteWord(text))
        return infinite();
    NumericTime fields;
    fields.parse(text);
    return fromLocal(fields);
}

DeltaTime operator-(const BinaryTime& t1, const BinaryTime& t2) {
    // t1 must not be earlier than t2, because the counts are subtracted unsigned.
    ASSERT(t1.compareTo(t2) >= 0, "compare=%d", t1.compareTo(t2));
    return DeltaTime::fromSeconds(static_cast<long long>(t1._value - t2._value));
}
