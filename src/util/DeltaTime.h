// DeltaTime: a non-negative length of time, counted in units of 100 nanoseconds.
//
// A plain value that owns nothing: copy it freely. It has no virtual operations
// and no shared state, so any number of threads may read one object at once.
// Conversions from seconds and milliseconds reject negative spans; products are
// not checked for overflow.
#pragma once

#include "lang/String.h"

#include <compare>

class DeltaTime {
public:
    // Bits of the flags argument of format().
    enum FormatFlags {
        FormatDays = 1,         // leading day count; the hours are then always shown
        FormatHours = 2,        // hours even when they are 0
        FormatSeconds = 4,      // ":ss" after the minutes
        FormatMilliseconds = 8, // ".mmm" after the seconds; ignored without FormatSeconds
    };

    static constexpr unsigned long long unitsPerMillisecond = 10000ULL;
    static constexpr unsigned long long unitsPerSecond = 10000000ULL;
    static constexpr unsigned long long unitsPerMinute = 60 * unitsPerSecond;
    static constexpr unsigned long long unitsPerHour = 60 * unitsPerMinute;
    static constexpr unsigned long long unitsPerDay = 24 * unitsPerHour;

    constexpr DeltaTime() : _value(0) {}
    constexpr DeltaTime(unsigned long long units) : _value(units) {}

    static constexpr DeltaTime fromHundredsNanoseconds(unsigned long long units) { return DeltaTime(units); }
    // Throws AssertionError for a negative count.
    static DeltaTime fromSeconds(long long seconds);
    // Throws AssertionError for a negative count.
    static DeltaTime fromMilliseconds(long long msec);

    constexpr unsigned long long hundredsNanoseconds() const { return _value; }
    // Truncated toward zero.
    constexpr unsigned long long milliseconds() const { return _value / unitsPerMillisecond; }
    // Truncated toward zero and cut to 32 bits.
    constexpr unsigned int seconds() const { return static_cast<unsigned int>(_value / unitsPerSecond); }

    // Clock-like text "[ddd hh:]mm[:ss[.mmm]]" as selected by FormatFlags. Days and
    // hours are padded with blanks (days and hours alone to three columns, hours
    // after days to two); minutes, seconds and milliseconds are zero-padded.
    // Hours are left out when they are 0 unless FormatDays or FormatHours is set.
    String format(int flags) const;

    friend constexpr bool operator==(DeltaTime, DeltaTime) = default;
    friend constexpr auto operator<=>(DeltaTime, DeltaTime) = default;

private:
    unsigned long long _value; // in units of 100 ns
};
