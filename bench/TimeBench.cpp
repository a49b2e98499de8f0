// Time texts beside the system library: NumericTime's text forms against strftime and
// asctime_r, BinaryTime::parse against strptime with timegm.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>

#include "lang/String.h"
#include "util/BinaryTime.h"
#include "util/NumericTime.h"

namespace {

// One fixed instant and one fixed text feed all the pairs, so no result depends on the current
// time. Where a pair measures formatting alone, the split into calendar fields is done once before
// the loop; the BinaryTimeFormatUtc pair starts from the instant and does that split in every
// iteration. The parsing pair goes the other way, from text with a zone offset to an instant.
const time_t sampleInstant = 1709647629; // 2024-03-05 14:07:09 UTC
// With its offset of one hour this text means 13:07:09 UTC, so it is 3600 seconds earlier than
// sampleInstant.
const char* const timestampText = "2024-03-05 14:07:09+0100";

void NumericTimeFormat(benchmark::State& state) {
    NumericTime time = NumericTime::toUtc(BinaryTime::fromTimet(sampleInstant));
    for (auto _ : state) {
        String text = time.format();
        benchmark::DoNotOptimize(text.pointer);
    }
}
BENCHMARK(NumericTimeFormat)->Name("NumericTimeFormat/ours");

void Strftime(benchmark::State& state) {
    struct tm fields;
    gmtime_r(&sampleInstant, &fields);
    for (auto _ : state) {
        // The text needs 19 characters and a terminating zero; strftime returns 0 when the buffer
        // is too small.
        char text[32];
        benchmark::DoNotOptimize(strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(Strftime)->Name("NumericTimeFormat/strftime");

void NumericTimeFormatCtime(benchmark::State& state) {
    NumericTime time = NumericTime::toUtc(BinaryTime::fromTimet(sampleInstant));
    for (auto _ : state) {
        String text = time.formatCtime();
        benchmark::DoNotOptimize(text.pointer);
    }
}
BENCHMARK(NumericTimeFormatCtime)->Name("NumericTimeFormatCtime/ours");

void AsctimeR(benchmark::State& state) {
    struct tm fields;
    gmtime_r(&sampleInstant, &fields);
    for (auto _ : state) {
        // asctime_r takes no size and needs room for at least 26 bytes: "Tue Mar  5 14:07:09
        // 2024", a newline and the terminating zero.
        char text[32];
        benchmark::DoNotOptimize(asctime_r(&fields, text));
    }
}
BENCHMARK(AsctimeR)->Name("NumericTimeFormatCtime/asctime_r");

void BinaryTimeFormatUtc(benchmark::State& state) {
    BinaryTime time = BinaryTime::fromTimet(sampleInstant);
    for (auto _ : state) {
        String text = time.formatUtc();
        benchmark::DoNotOptimize(text.pointer);
    }
}
BENCHMARK(BinaryTimeFormatUtc)->Name("BinaryTimeFormatUtc/ours");

void GmtimeStrftime(benchmark::State& state) {
    for (auto _ : state) {
        struct tm fields;
        // Kept inside the loop, as formatUtc also starts from an instant and not from fields.
        gmtime_r(&sampleInstant, &fields);
        char text[32];
        benchmark::DoNotOptimize(strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(GmtimeStrftime)->Name("BinaryTimeFormatUtc/gmtime+strftime");

void BinaryTimeParse(benchmark::State& state) {
    CString text(timestampText);
    for (auto _ : state)
        benchmark::DoNotOptimize(BinaryTime::parse(text));
}
BENCHMARK(BinaryTimeParse)->Name("BinaryTimeParse/ours");

void StrptimeTimegm(benchmark::State& state) {
    for (auto _ : state) {
        struct tm fields;
        // strptime sets only the fields its format names, so the others must be given a value
        // first.
        memset(&fields, 0, sizeof fields);
        strptime(timestampText, "%Y-%m-%d %H:%M:%S%z", &fields);
        // The offset has to be read before timegm, which treats the fields as UTC and resets
        // tm_gmtoff. Here timegm gives 1709647629, and taking off 3600 leaves 1709644029.
        long offset = fields.tm_gmtoff;
        benchmark::DoNotOptimize(timegm(&fields) - offset);
    }
}
BENCHMARK(StrptimeTimegm)->Name("BinaryTimeParse/strptime+timegm");

} // namespace
