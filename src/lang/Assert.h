// ASSERT: the one assertion macro of the library, checked in every build.
//
// A false condition throws AssertionError whose text is a grave accent, the
// condition as written, an apostrophe and " false", followed, when details are
// given, by "; " and the details formatted with Format ("_lockCount=%d",
// pointers as "0x%P"). The error names the file being compiled, relative to the
// project and without extension ("src/lang/String"), and the line of the check.
// The details format is a literal, checked against its arguments while the call
// is compiled: a conversion that does not fit fails the build.
//
//     ASSERT(!length);
//     ASSERT(_lockCount > 0, "this=0x%P, _lockCount=%d", this, _lockCount);
//
// ASSERT_AT reports the line it is given instead, for checks whose reports are
// matched on a fixed place whatever moves around them:
//
//     ASSERT_AT(270, _lockCount > 0, "_lockCount=%d", _lockCount);
//
// Write a plain ASSERT on one line: of a call that spans several, g++ reports
// the first line and clang the last.
#pragma once

#include "lang/Format.h"
#include "lang/FormatLiteral.h"

#include <type_traits>

#ifndef ROZADEZOD_SOURCE_FILE
#define ROZADEZOD_SOURCE_FILE __FILE__
#endif

// Throws AssertionError(condition, file, line).
[[noreturn]] void failAssertion(const char* condition, const char* file, int line);

// The form behind the template below, over arguments ended by a default FormatArgument.
[[noreturn]] void failAssertionChecked(const char* condition, const char* file, int line,
                                       const char* detailsFormat, const FormatArgument* arguments);

// Throws AssertionError(condition + "; " + the formatted details, file, line). The details
// are checked while the call is compiled, since a check's details are formatted only when it
// fails, which a test seldom makes it do.
template <typename... Arguments>
[[noreturn]] inline void failAssertion(const char* condition, const char* file, int line,
                                       FormatLiteral<std::type_identity_t<Arguments>...> detailsFormat,
                                       Arguments... arguments) {
    const FormatArgument list[] = {FormatArgument(arguments)..., FormatArgument()};
    failAssertionChecked(condition, file, line, detailsFormat.text, list);
}

#define ASSERT(condition, ...)                                                                               \
    ROZADEZOD_CHECK(condition, "`" #condition "' false", __LINE__ __VA_OPT__(, ) __VA_ARGS__)

#define ASSERT_AT(reportedLine, condition, ...)                                                              \
    ROZADEZOD_CHECK(condition, "`" #condition "' false", reportedLine __VA_OPT__(, ) __VA_ARGS__)

// The condition text is made by the two macros above, from the condition as written there.
#define ROZADEZOD_CHECK(condition, conditionText, reportedLine, ...)                                         \
    (__builtin_expect(static_cast<bool>(condition), 1)                                                       \
         ? static_cast<void>(0)                                                                              \
         : failAssertion(conditionText, ROZADEZOD_SOURCE_FILE, reportedLine __VA_OPT__(, ) __VA_ARGS__))
