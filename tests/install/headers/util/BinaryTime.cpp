#include "util/BinaryTime.h"

void callEach(const DeltaTime& delta, const NumericTime& fields, const CString& text) {
    BinaryTime time;
    static_cast<void>(BinaryTime::zero().isZero() || BinaryTime::infinite().isInfinite());
    BinaryTime fromTimet = BinaryTime::fromTimet(0);
    static_cast<void>(time.equals(fromTimet) || time.compareTo(fromTimet) < 0);
    static_cast<void>(time.getTimet());
    time += 1;
    time -= 1;
    time += delta;
    const BinaryTime later = time.plusSeconds(1);
    const BinaryTime now = BinaryTime::now();
    const BinaryTime soon = BinaryTime::nowPlusSeconds(1);
    const BinaryTime real = BinaryTime::nowDisregardingFakeTime();
    static_cast<void>(BinaryTime::hiresTimestamp());
    BinaryTime::setFakeTime(now);
    BinaryTime::setFakeLocalTime(text);
    BinaryTime::clearFakeTime();
    const BinaryTime fromHires = BinaryTime::fromHiresTimestamp(time.toHiresTimestamp());
    const BinaryTime utc = BinaryTime::fromUtc(fields);
    const BinaryTime local = BinaryTime::fromLocal(fields);
    const String formatted = time.formatUtc();
    const String formattedLocal = time.formatLocal();
    const String withZone = time.formatLocalWithTimeZone();
    const BinaryTime parsed = BinaryTime::parse(text);
    const BinaryTime parsedLocal = BinaryTime::parseLocal(text);
    static_cast<void>(BinaryTime::_timeTOrigin64 + BinaryTime::_timeTOrigin + BinaryTime::_infiniteValue);
    static_cast<void>(BinaryTime::_fakeTimeSet);
    static_cast<void>(BinaryTime::_fakeTime);
    const DeltaTime between = later - time;
}
