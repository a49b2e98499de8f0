/*
 * Exercises Format, which appends printf-like text to a String: what it writes, which exceptions
 * it throws, and what the string holds after a failure. The helpers run it on a new String and
 * copy the outcome out by pointer and length. Fixed texts pin the places where the engine departs
 * from printf, while snprintf supplies the expected text for numeric conversions over many flags,
 * widths and precisions. Failing calls start from a string that already holds text, so the tests
 * see both that this text survives and how much output was written before the throw.
 */
#include "lang/Format.h"

#include "lang/String.h"
#include "lang/Throwable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Results are compared as std::string so that no expectation is built with the engine under test.
template <typename... Arguments> std::string formatted(const char* format, Arguments... arguments) {
    String s;
    Format(s, format, arguments...);
    // The explicit length keeps zero bytes in the result; building from the pointer alone would
    // stop at the first one and break the "%cx" case in Conversions.
    return std::string(s.pointer, s.length);
}

// The reference for the conversions that the engine hands to the system.
template <typename Value> std::string printed(const char* format, Value value) {
    // With a null buffer and size 0, snprintf writes nothing and returns the length it needs
    // without the terminator, hence the 1 added: "%300d" returns 300 and gets 301 bytes.
    std::vector<char> buffer(snprintf(nullptr, 0, format, value) + 1);
    snprintf(buffer.data(), buffer.size(), format, value);
    return std::string(buffer.data());
}

// Passing the address of the va_list selects the overload that reads its arguments from a list.
// Such a list carries no type information, so the conversions in the format must match what the
// caller passes.
std::string formattedFromList(const char* format, ...) {
    String s;
    va_list arguments;
    va_start(arguments, format);
    Format(s, format, &arguments);
    va_end(arguments);
    return std::string(s.pointer, s.length);
}

// The what() text of what Format(s, format, arguments...) throws, and what s holds afterwards.
template <typename Exception, typename... Arguments>
std::pair<std::string, std::string> failure(const char* format, Arguments... arguments) {
    String s;
    // Text placed ahead of the call shows that a failure leaves earlier content alone, and
    // separates it from what the failing call itself appended.
    s.append("before:");
    try {
        // Only the named exception type is caught; a different one leaves the helper and fails the
        // calling test.
        Format(s, format, arguments...);
    } catch (const Exception& e) {
        return {e.what(), std::string(s.pointer, s.length)};
    }
    // This text equals no expected message, so a call that wrongly succeeds shows up as a plain
    // mismatch.
    return {"nothing thrown", std::string(s.pointer, s.length)};
}

TEST(FormatTest, Conversions) {
    const StringDsc abc("abc", 3);
    EXPECT_EQ("ruvud started on pid 4711", formatted("%s started on pid %lld", "ruvud", 4711LL));
    EXPECT_EQ("   ab", formatted("%5s", "ab"));
    EXPECT_EQ("ab   |", formatted("%-5s|", "ab"));
    EXPECT_EQ("ab", formatted("%1s", "ab"));
    EXPECT_EQ("   ab", formatted("%+5s", "ab"));
    // Precision does not shorten a string here, whereas printf would give "ab".
    EXPECT_EQ("abcdef", formatted("%.2s", "abcdef"));
    EXPECT_EQ("", formatted("%s", ""));
    EXPECT_EQ("    ", formatted("%4s", ""));
    EXPECT_EQ("   abc", formatted("%6z", &abc));
    EXPECT_EQ("abc   |", formatted("%-6z|", &abc));
    EXPECT_EQ("abc", formatted("%2z", &abc));
    // %P writes uppercase hexadecimal digits without a prefix, so the "0x" comes from the format:
    // 32512 is 127 * 256, which gives 7F00.
    EXPECT_EQ("0x7F00", formatted("0x%P", reinterpret_cast<void*>(32512)));
    EXPECT_EQ("0x0", formatted("0x%P", nullptr));
    // Flag, width and precision have no effect on %P: the 16 digits are neither padded to 30 nor
    // otherwise changed.
    EXPECT_EQ("FFFFFFFFFFFFFFFF", formatted("%-30.5P", UINT64_MAX));
    EXPECT_EQ("000000FF", formatted("%08X", 255));
    EXPECT_EQ("-1", formatted("%lld", -1LL));
    EXPECT_EQ("4294967295", formatted("%u", 4294967295u));
    // The single l does not widen the argument: %ld and %lu both take 32 bits, so -1 under %lu
    // gives 4294967295 even where long has 64 bits.
    EXPECT_EQ("-1 4294967295", formatted("%ld %lu", -1, -1));
    EXPECT_EQ("-9223372036854775808", formatted("%lld", LLONG_MIN));
    EXPECT_EQ("%", formatted("%%"));
    EXPECT_EQ("100%", formatted("%d%%", 100));
    EXPECT_EQ("%", formatted("%-5%"));
    EXPECT_EQ("A", formatted("%c", 'A'));
    // %c keeps the low byte, 0x41 of 0x141, which is 'A', and ignores the width.
    EXPECT_EQ("A", formatted("%-5c", 0x141));
    // A zero character counts as text, so the result has length 2 rather than ending at the zero.
    EXPECT_EQ(std::string(1, '\0') + "x", formatted("%cx", 0));
    EXPECT_EQ("no conversion here", formatted("no conversion here"));
    EXPECT_EQ("", formatted(""));
    EXPECT_EQ("1.5 2.50e+00", formatted("%g %.2e", 1.5, 2.5));
    EXPECT_EQ("3.25", formatted("%.2f", 3.25f));
    EXPECT_EQ("a=1, b=two, c=0x10", formatted("a=%d, b=%s, c=0x%P", 1, "two", reinterpret_cast<void*>(16)));
}

// A literal 0 is a null pointer constant: it must reach the argument-list form, not the va_list* one.
TEST(FormatTest, LiteralZeroIsAnArgument) {
    EXPECT_EQ("0", formatted("%d", 0));
    EXPECT_EQ("0 0", formatted("%d %s", 0, "0"));
    EXPECT_EQ("0x0", formatted("0x%P", 0LL));
}

// The underlying type of an enumeration decides which conversion accepts it: Small goes as a
// 32-bit integer, Wide needs %lld. The value -5000000000 does not fit in 32 bits, so a truncated
// argument would show in the output.
TEST(FormatTest, EnumerationsGoAsTheirValues) {
    enum class Small : unsigned char { value = 200 };
    enum class Wide : long long { value = -5000000000LL };
    enum Plain { plainValue = 7 };
    EXPECT_EQ("200 -5000000000 7 1", formatted("%d %lld %d %d", Small::value, Wide::value, plainValue, true));
}

TEST(FormatTest, ArgumentListForm) {
    EXPECT_EQ("7 seven 0x2A", formattedFromList("%d %s 0x%P", 7, "seven", reinterpret_cast<void*>(42)));
    EXPECT_EQ("done", formattedFromList("done"));
}

TEST(FormatTest, AppendsToPreviousText) {
    String s;
    s.append("pid ");
    Format(s, "%d", 12);
    // An empty format must add nothing and leave the earlier text in place.
    Format(s, "");
    Format(s, ", %s", "up");
    EXPECT_EQ("pid 12, up", std::string(s.pointer, s.length));
    // The length does not include the terminator, so the comparison above cannot notice a missing
    // one; it is checked on its own.
    EXPECT_EQ('\0', s.pointer[s.length]);
}

// Long results come about in different ways: a long argument, a large width, a large precision, or
// the value itself. DBL_MAX under %f has 309 digits before the point and 6 after it, 316
// characters in all. The loop at the end reaches 690 characters by many small appends, so the text
// must survive growth between calls as well.
TEST(FormatTest, LongResultsGrowTheString) {
    const std::string longText(1000, 'x');
    EXPECT_EQ(longText, formatted("%s", longText.c_str()));
    EXPECT_EQ(std::string(300, ' ') + "ab", formatted("%302s", "ab"));
    EXPECT_EQ(printed("%300d", 5), formatted("%300d", 5));
    EXPECT_EQ(printed("%.40d", -5), formatted("%.40d", -5));
    EXPECT_EQ(printed("%.60llx", 1LL), formatted("%.60llx", 1LL));
    EXPECT_EQ(printed("%f", DBL_MAX), formatted("%f", DBL_MAX));
    EXPECT_EQ(printed("%.100e", 1.0 / 3), formatted("%.100e", 1.0 / 3));
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += std::to_string(i) + ",";
    String s;
    for (int i = 0; i < 200; ++i)
        Format(s, "%d,", i);
    EXPECT_EQ(many, std::string(s.pointer, s.length));
}

// Unsupported formats are refused with a message that names the offending character, without the
// flags, width or precision before it: "%-10.3lZ" is reported as %Z. One flag is accepted, a
// second one is not, as "%-+d" shows. A format that ends right after the percent sign has no
// character to name. Text before the bad conversion stays in the string, and so does an earlier
// conversion's output.
TEST(FormatTest, Errors) {
    const struct {
        const char* format;
        const char* message;
        const char* kept;
    } rows[] = {
        {"%i", "Format %i not supported", "before:"},
        {"%p", "Format %p not supported", "before:"},
        {"%n", "Format %n not supported", "before:"},
        {"%*d", "Format %* not supported", "before:"},
        {"%hd", "Format %h not supported", "before:"},
        {"%Z", "Format %Z no longer supported", "before:"},
        {"%-10.3lZ", "Format %Z no longer supported", "before:"},
        {"ok %lllx", "Format %l not supported", "before:ok "},
        {"%-+d", "Format %+ not supported", "before:"},
        {"%-#d", "Format %# not supported", "before:"},
        {"x%d y%y", "Format %y not supported", "before:x1 y"},
        {"trailing %", "Format % not supported", "before:trailing "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.format);
        const auto [message, kept] = failure<IllegalArgumentException>(row.format, 1);
        EXPECT_EQ(row.message, message);
        EXPECT_EQ(row.kept, kept);
    }
}

// A call of Format with the format and the arguments given, to be made later on a string.
template <typename... Arguments>
std::function<void(String&)> call(const char* format, Arguments... arguments) {
    // The arguments are captured by copy, but a captured pointer still refers to the caller's
    // object, which must outlive the returned function.
    return [=](String& s) { Format(s, format, arguments...); };
}

// Every argument is checked against the conversion that takes it, and none may be missing or
// left over; a row that crashes fails the whole test.
TEST(FormatTest, ArgumentsThatDoNotFitAreRefused) {
    enum class Wide : long long { value = 1 };
    int number = 1;
    const StringDsc abc("abc", 3);
    // Type erasure through std::function lets rows with different argument types share one table.
    // The argument's type decides, not its value: 5L is refused by %ld although 5 would fit, which
    // presumes a 64-bit long. Messages count arguments from 1 and drop flags, width and precision
    // but keep the l's. A surplus argument is noticed only once the whole format has been written,
    // so those rows keep the complete output.
    const struct {
        std::function<void(String&)> format;
        const char* message;
        const char* kept;
    } rows[] = {
        {call("%d", 1.5), "Format %d argument 1 is not a 32-bit integer", "before:"},
        {call("%u", 2.5f), "Format %u argument 1 is not a 32-bit integer", "before:"},
        {call("%x", 5000000000LL), "Format %x argument 1 is not a 32-bit integer", "before:"},
        {call("%ld", 5L), "Format %ld argument 1 is not a 32-bit integer", "before:"},
        {call("%lu", size_t{5}), "Format %lu argument 1 is not a 32-bit integer", "before:"},
        {call("%o", &number), "Format %o argument 1 is not a 32-bit integer", "before:"},
        {call("%X", Wide::value), "Format %X argument 1 is not a 32-bit integer", "before:"},
        {call("%lld", 5), "Format %lld argument 1 is not a 64-bit integer", "before:"},
        {call("%llx", 'c'), "Format %llx argument 1 is not a 64-bit integer", "before:"},
        {call("%llu", 1.0), "Format %llu argument 1 is not a 64-bit integer", "before:"},
        {call("%c", 65LL), "Format %c argument 1 is not a 32-bit integer", "before:"},
        {call("%c", "A"), "Format %c argument 1 is not a 32-bit integer", "before:"},
        {call("%f", 1), "Format %f argument 1 is not a double", "before:"},
        {call("%.2e", 1LL), "Format %e argument 1 is not a double", "before:"},
        {call("%G", 1.5L), "Format %G argument 1 is not a double", "before:"},
        {call("%s", 42), "Format %s argument 1 is not a C string", "before:"},
        {call("%s", nullptr), "Format %s argument 1 is not a C string", "before:"},
        {call("%s", &abc), "Format %s argument 1 is not a C string", "before:"},
        {call("%-5s", &number), "Format %s argument 1 is not a C string", "before:"},
        {call("%z", "abc"), "Format %z argument 1 is not a StringDsc pointer", "before:"},
        {call("%z", 7), "Format %z argument 1 is not a StringDsc pointer", "before:"},
        {call("%q", "abc"), "Format %q argument 1 is not a StringDsc pointer", "before:"},
        {call("%P", 42), "Format %P argument 1 is not a pointer or a 64-bit integer", "before:"},
        {call("%P", 1.5), "Format %P argument 1 is not a pointer or a 64-bit integer", "before:"},
        {call("a=%d b=%s", 1, 2), "Format %s argument 2 is not a C string", "before:a=1 b="},
        {call("%d"), "Format %d argument 1 missing", "before:"},
        {call("%d %d", 7), "Format %d argument 2 missing", "before:7 "},
        {call("%s pid %lld", "x"), "Format %lld argument 2 missing", "before:x pid "},
        {call("[%6z]", &abc, &abc), "Format argument 2 has no conversion", "before:[   abc]"},
        {call("no conversion", 1), "Format argument 1 has no conversion", "before:no conversion"},
        {call("%%", "x"), "Format argument 1 has no conversion", "before:%"},
        // A format error is found before the arguments are counted.
        {call("%d %i", 1, 2, 3), "Format %i not supported", "before:1 "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        String s;
        s.append("before:");
        std::string message = "nothing thrown";
        try {
            row.format(s);
        } catch (const IllegalArgumentException& e) {
            message = e.what();
        }
        EXPECT_EQ(row.message, message);
        EXPECT_EQ(row.kept, std::string(s.pointer, s.length));
        // The string must stay terminated after a throw too, even when part of the output was
        // already appended.
        EXPECT_EQ('\0', s.pointer[s.length]);
    }
}

// What a caller may pass: the sizes and kinds the conversions read, in any of their types.
TEST(FormatTest, ArgumentsThatFit) {
    const String string("string");
    const CString cString("c");
    char mutableText[] = "mutable";
    const char* text = "text";
    const short negative = -3;
    const unsigned char small = 200;
    // Integers narrower than int go as 32-bit values with their sign kept: the short stays -3, the
    // unsigned char stays 200, and 'A' prints as 65 under %d.
    EXPECT_EQ("-3 200 7 65", formatted("%d %u %x %d", negative, small, 7u, 'A'));
    EXPECT_EQ("5000000000 ff -1", formatted("%llu %llx %lld", size_t{5000000000}, 255UL, -1L));
    EXPECT_EQ("string|c|mutable", formatted("%z|%z|%s", &string, &cString, mutableText));
    // %P accepts a pointer to characters or to a String and prints the address, not the text
    // behind it.
    EXPECT_EQ(printed("0x%llX", reinterpret_cast<uintptr_t>(text)), formatted("0x%P", text));
    EXPECT_EQ(printed("0x%llX", reinterpret_cast<uintptr_t>(&string)), formatted("0x%P", &string));
}

TEST(FormatTest, FailedAssertions) {
    // Leading zeros make the conversion long in bytes while the width stays 1, so the longest
    // accepted format still prints just "1". One more zero trips the assertion, because the room
    // needed includes a terminator: 63 + 1 bytes fit, 64 + 1 do not.
    const std::string sixtyTwoDigits = std::string(61, '0') + "1";
    const std::string tooLong = "%" + sixtyTwoDigits + "d";           // 64 bytes
    const std::string longest = "%" + sixtyTwoDigits.substr(1) + "d"; // 63 bytes
    EXPECT_EQ("1", formatted(longest.c_str(), 1));

    const struct {
        std::string format;
        std::string condition;
    } rows[] = {
        {"%#x", "`c != '#'' false"},
        {"a%#5d", "`c != '#'' false"},
        {tooLong, "`(int)sizeof(sprintfFormat) >= (f - p) + 1' false"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.format);
        const auto [message, kept] = failure<AssertionError>(row.format.c_str(), 255);
        const std::string prefix = row.condition + " at src/lang/Format:";
        // The condition and file are compared exactly, but the line is only required to be a
        // number, so edits to the engine that move the assertion do not break this test.
        EXPECT_EQ(prefix, message.substr(0, prefix.size()));
        // The smaller of the two sizes keeps substr from throwing when the message is shorter than
        // the prefix, as with "nothing thrown"; the check below then fails and prints the message.
        const std::string line = message.substr(std::min(prefix.size(), message.size()));
        EXPECT_TRUE(!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) << message;
        EXPECT_EQ(std::string("before:") + (row.format[0] == 'a' ? "a" : ""), kept);
    }
}

// The first width does not fit in 32 bits and the second is the largest int. Both must end in
// bad_alloc, not in a wrapped or shortened width, and the string must keep its 4 characters.
TEST(FormatTest, WidthBeyondAnyStringIsRefused) {
    String s;
    s.append("kept");
    EXPECT_THROW(Format(s, "%99999999999s", "x"), std::bad_alloc);
    EXPECT_THROW(Format(s, "%2147483647d", 1), std::bad_alloc);
    EXPECT_EQ("kept", std::string(s.pointer, s.length));
}

// Every numeric conversion handed to the system must print exactly what snprintf prints.
TEST(FormatTest, AgreesWithSnprintf) {
    // The parts are joined into one conversion, for example "+", "08", ".3", "l" and "d" into
    // "%+08.3ld".
    const char* flags[] = {"", "-", "+"};
    const char* widths[] = {"", "0", "1", "7", "08", "24"};
    const char* precisions[] = {"", ".", ".0", ".3", ".25"};
    const int intValues[] = {0, 1, -1, 42, INT_MAX, INT_MIN};
    const long long longValues[] = {0, -1, LLONG_MAX, LLONG_MIN, 1234567890123LL};
    // Negative zero checks that the sign survives; 1e300 under %f with precision 25 needs 327
    // characters.
    const double doubleValues[] = {0.0, -0.0, 1.0 / 3, -2.5e-300, 6.02214076e23, 1e300};
    for (const char* flag : flags)
        for (const char* width : widths)
            for (const char* precision : precisions) {
                for (const char* conversion : {"d", "u", "x", "X", "o"}) {
                    for (const char* size : {"", "l"}) {
                        const std::string format =
                            std::string("%") + flag + width + precision + size + conversion;
                        SCOPED_TRACE(format);
                        for (int value : intValues) {
                            const bool isSigned = conversion[0] == 'd';
                            // Format reads 32 bits for a single l, while snprintf reads a whole
                            // long, so the reference value is widened first. Signed values keep
                            // their sign. The others pass through unsigned: -1 becomes 4294967295,
                            // whereas a direct cast to a 64-bit unsigned long would give
                            // 18446744073709551615.
                            const std::string expected =
                                !*size ? printed(format.c_str(), value)
                                : isSigned
                                    ? printed(format.c_str(), static_cast<long>(value))
                                    : printed(format.c_str(),
                                              static_cast<unsigned long>(static_cast<unsigned>(value)));
                            EXPECT_EQ(expected, formatted(format.c_str(), value));
                        }
                    }
                    const std::string format =
                        std::string("%") + flag + width + precision + "ll" + conversion;
                    SCOPED_TRACE(format);
                    for (long long value : longValues)
                        EXPECT_EQ(printed(format.c_str(), value), formatted(format.c_str(), value));
                }
                for (const char* conversion : {"e", "E", "f", "g", "G"}) {
                    for (const char* size : {"", "l"}) {
                        const std::string format =
                            std::string("%") + flag + width + precision + size + conversion;
                        SCOPED_TRACE(format);
                        for (double value : doubleValues)
                            EXPECT_EQ(printed(format.c_str(), value), formatted(format.c_str(), value));
                    }
                    const std::string format =
                        std::string("%") + flag + width + precision + "ll" + conversion;
                    // Format takes ll before a floating conversion together with a plain double.
                    // Standard printf spells the long double size as L, so the reference uses that
                    // with the value widened, which changes no digits because the conversion from
                    // double is exact.
                    const std::string reference =
                        std::string("%") + flag + width + precision + "L" + conversion;
                    SCOPED_TRACE(format);
                    for (double value : doubleValues)
                        EXPECT_EQ(printed(reference.c_str(), static_cast<long double>(value)),
                                  formatted(format.c_str(), value));
                }
            }
}

} // namespace
