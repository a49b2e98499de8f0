#include "util/DeltaTime.h"

void callEach() {
    constexpr DeltaTime none;
    constexpr DeltaTime units(DeltaTime::unitsPerDay + DeltaTime::unitsPerHour + DeltaTime::unitsPerMinute);
    static_assert(DeltaTime::fromHundredsNanoseconds(DeltaTime::unitsPerSecond).seconds() == 1);
    static_assert(units.hundredsNanoseconds() / DeltaTime::unitsPerMillisecond == units.milliseconds());
    static_assert(none == DeltaTime() && none < units);
    const DeltaTime seconds = DeltaTime::fromSeconds(2);
    const DeltaTime milliseconds = DeltaTime::fromMilliseconds(2);
    const String text = seconds.format(DeltaTime::FormatDays | DeltaTime::FormatHours |
                                       DeltaTime::FormatSeconds | DeltaTime::FormatMilliseconds);
    static_cast<void>(milliseconds != seconds);
}
