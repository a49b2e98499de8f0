#include "util/NumericTime.h"

void callEach(const BinaryTime& time, StringParser& parser, const StringDsc& text) {
    NumericTime fields = NumericTime::zero();
    const NumericTime utc = NumericTime::toUtc(time);
    const NumericTime local = NumericTime::toLocal(time);
    const NumericTime utcNow = NumericTime::utcTime();
    const NumericTime localNow = NumericTime::localTime();
    static_cast<void>(fields.isLeapYear() || fields.isSameDateAs(utc));
    static_cast<void>(fields.maxDaysInMonth());
    const NumericTime after = fields.dayAfter();
    const NumericTime before = fields.dayBefore();
    static_cast<void>(NumericTime::timeOffset(local, utc));
    const String formatted = fields.format();
    const String date = fields.formatDate();
    const String clock = fields.formatTime();
    const String ctime = fields.formatCtime();
    const String zone = fields.formatZone();
    const String rfc1123 = NumericTime::formatCurrentGmtTimeRfc1123();
    const String rfc2822 = NumericTime::formatCurrentRfc2822Date();
    fields.parse(parser).parse(text).parseDate(text);
}
