// ASSERT: the one assertion macro of the library, checked in every build.
//
// A false condition throws AssertionError whose text is a grave accent, the
// condition as written, an apostrophe and " false", followed, when details are
// given, by "; " and the details formatted with Format ("_lockCount=%d",
// pointers as "0x%P"). The error names the file being compiled, relative to the
// project and without extension ("src/lang/String"), and the line of the check.
//
//     ASSERT(!length);
//     ASSERT(_lockCount > 0, "this=0x%P, _lockCount=%d", this, _lockCount);
#pragma once

#ifndef ROZADEZOD_SOURCE_FILE
#define ROZADEZOD_SOURCE_FILE __FILE__
#endif

// Throws AssertionError(condition, file, line).
[[noreturn]] void failAssertion(const char* condition, const char* file, int line);

// Throws AssertionError(condition + "; " + the formatted details, file, line).
[[noreturn]] void failAssertion(const char* condition, const char* file, int line, const char* detailsFormat,
                                ...);

#define ASSERT(condition, ...)                                                                                 \
    (__builtin_expect(static_cast<bool>(condition), 1)                                                        \
         ? static_cast<void>(0)                                                                               \
         : failAssertion("`" #condition "' false", ROZADEZOD_SOURCE_FILE, __LINE__ __VA_OPT__(, ) __VA_ARGS__))
