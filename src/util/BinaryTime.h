// BinaryTime: a point in time as whole seconds since 1970-01-01 00:00:00 UTC.
// A plain 8-byte value, copied freely and owning nothing; 2147483647 stands for "infinite",
// and larger counts (also those made from negative time_t values) compare as infinite. So it
// tells apart only the times from 1970 up to 2038-01-19 03:14:07 UTC: a file modified in 2040
// reads as that instant, and one from before 1970 compares as later than now. Where such times
// matter, use the time_t itself (FileInfo::getStatus().st_mtime for a file).
// Values need no locking. The process-wide fake time is two plain variables read by now()
// without a lock: set or clear it while no other thread reads the clock.
#pragma once

#include <ctime>

#include "lang/String.h"
#include "util/DeltaTime.h"

class NumericTime;

class BinaryTime {
public:
    // The zero time, 1970-01-01 00:00:00 UTC.
    BinaryTime() : _value(0) {}

    static BinaryTime zero() { return BinaryTime(); }
    static BinaryTime infinite() { return BinaryTime(_infiniteValue); }
    // The count t, unchanged: a negative t becomes a count beyond infinite.
    static BinaryTime fromTimet(long long t) { return BinaryTime(static_cast<unsigned long long>(t)); }

    bool isZero() const { return _value == 0; }
    // True for exactly 2147483647, not for the larger counts that compare equal to it.
    bool isInfinite() const { return _value == _infiniteValue; }
    // Compares the raw counts, without clamping.
    bool equals(const BinaryTime& other) const { return _value == other._value; }
    // Negative, 0 or positive for earlier, equal or later; counts at or beyond infinite
    // compare equal to each other and later than every finite time.
    int compareTo(const BinaryTime& other) const;
    // The count as time_t, counts beyond infinite as 2147483647; an AssertionError for infinite.
    time_t getTimet() const;

    // The arithmetic treats infinite as an ordinary count: infinite + 5 is no longer
    // isInfinite() but still compares equal to it.
    BinaryTime& operator+=(int seconds);
    BinaryTime& operator-=(int seconds);
    BinaryTime& operator+=(const DeltaTime& delta);
    BinaryTime plusSeconds(int seconds) const;

    // The fake time while one is set, else the system clock.
    static BinaryTime now();
    static BinaryTime nowPlusSeconds(int seconds);
    static BinaryTime nowDisregardingFakeTime();
    // The system clock as 100 ns ticks since 1601-01-01 00:00:00 UTC; never the fake time.
    static unsigned long long hiresTimestamp();
    static void setFakeTime(BinaryTime time);
    // Sets the fake time to text read as parseLocal() reads it; a ParseException leaves it as it was.
    static void setFakeLocalTime(const CString& text);
    static void clearFakeTime();

    unsigned long long toHiresTimestamp() const;
    // Drops the sub-second ticks; ticks before 1970 wrap around to counts beyond infinite.
    static BinaryTime fromHiresTimestamp(unsigned long long timestamp);

    // The calendar fields as UTC or as local time; the system normalises out-of-range fields
    // (31 February becomes a day in March), and its failure value -1 is returned as the count.
    static BinaryTime fromUtc(const NumericTime& fields);
    static BinaryTime fromLocal(const NumericTime& fields);

    // "infinite", or YYYY-MM-DD hh:mm:ss as UTC or local time.
    String formatUtc() const;
    String formatLocal() const;
    // "infinite", or the local form directly followed by the zone offset, as +hhmm or -hhmm.
    String formatLocalWithTimeZone() const;

    // Reads "infinite" (any case) or YYYY-MM-DD hh:mm:ss directly followed by a zone: 'Z',
    // or '+' / '-' with hh, hh:, hhmm or hh:mm. Text after the zone is not looked at.
    // Throws ParseException "error parsing time \"<text>\": <reason>".
    static BinaryTime parse(const StringDsc& text);
    // Reads "infinite" or exactly YYYY-MM-DD hh:mm:ss as local time; throws the
    // ParseException of NumericTime::parse.
    static BinaryTime parseLocal(const StringDsc& text);

    static constexpr unsigned long long _timeTOrigin64 = 116444736000000000ULL; // 1970-01-01 in 100 ns ticks
    static constexpr unsigned long long _timeTOrigin = 0;
    static constexpr unsigned long long _infiniteValue = 2147483647;
    static bool _fakeTimeSet;
    static BinaryTime _fakeTime;

private:
    explicit BinaryTime(unsigned long long value) : _value(value) {}

    friend DeltaTime operator-(const BinaryTime& t1, const BinaryTime& t2);

    unsigned long long _value;
};

// The span from t2 to t1; an AssertionError when t1 is earlier than t2.
DeltaTime operator-(const BinaryTime& t1, const BinaryTime& t2);
