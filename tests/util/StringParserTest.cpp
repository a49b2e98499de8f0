/*
 * Runs StringParser's number, boolean, size and time interval scans, its moves and its line count
 * over short texts and checks the results. In the table-driven scan tests, each row gets a fresh
 * parser at position 0, and a lambda picks the scan to run. The outcome is compared as text, so a
 * returned value and an exception's message share one column, and the position is compared only
 * after a scan that returns. The other tests build their parsers directly, and some make many
 * calls on one parser, where order matters because each call starts at the position the previous
 * one left.
 */
#include "util/StringParser.h"

#include "lang/Throwable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Passes the length along with the pointer, so a zero byte inside the text counts as an ordinary
// character and does not end it. Callers pass a string that stays alive as long as the parser that
// reads it.
StringDsc descriptorOf(const std::string& text) {
    return StringDsc(text.data(), static_cast<int>(text.size()));
}

// One scan over one input: the value it returns or the exact message it throws, and, when it
// returns, where the position stands afterwards.
struct ScanRow {
    std::string input;
    std::string expected; // the value in decimal, or the ParseException's message
    int position;         // after a successful scan; ignored when it throws
};

// A template, because the scans return different types: std::to_string turns each of them into
// text, and a bool becomes "1" or "0". The name and the input go into the trace, since a failure
// inside the loop would otherwise not tell which row it belongs to.
template <typename Scan> void checkScan(const char* name, Scan scan, const std::vector<ScanRow>& rows) {
    for (const ScanRow& row : rows) {
        SCOPED_TRACE(std::string(name) + " on <" + row.input + ">");
        StringParser parser(descriptorOf(row.input), 0);
        try {
            const auto value = scan(parser);
            // A scan that returns where the row expects an exception fails here, because a decimal
            // number never equals a message.
            EXPECT_EQ(row.expected, std::to_string(value));
            EXPECT_EQ(row.position, parser.getPosition());
        } catch (const ParseException& e) {
            // Checks the message only; the position after a failed scan is left open. An exception
            // of another type is not caught here and fails the test.
            EXPECT_EQ(row.expected, e.what());
        }
    }
}

// The number scans read a run without looking for the text's end where at least 19 more bytes
// follow its first digit, and check the end at every byte where fewer do: each row runs once as
// it is and once followed by a blank and a longer tail, with the same result.
template <typename Scan> void checkNumberScan(const char* name, Scan scan, const std::vector<ScanRow>& rows) {
    checkScan(name, scan, rows);
    std::vector<ScanRow> followed;
    // The added tail is 19 bytes long, so even a one-digit row has 19 bytes after its first digit.
    // It starts with a blank, so it cannot lengthen the run: "600" must still end at position 3,
    // and the empty row, which now starts with a blank, must still report a missing number.
    for (const ScanRow& row : rows)
        followed.push_back({row.input + " and some more text", row.expected, row.position});
    checkScan(name, scan, followed);
}

// The limit applies to the value and not to the digit count: 24 zeros before 4294967295 are
// accepted and end at position 34, while 4294967296 is rejected. 18446744073709551616 is 2^64,
// which would wrap to 0 in a 64-bit sum and must not pass as a small number. A minus sign has its
// own message, whereas a plus sign or a blank counts as a missing number.
TEST(StringParserTest, ScanUnsigned) {
    checkNumberScan("scanUnsigned", [](StringParser& p) { return p.scanUnsigned(); },
                    {
                        {"600", "600", 3},
                        {"007", "7", 3},
                        {"0", "0", 1},
                        {"4294967295", "4294967295", 10},
                        {"0000000000000000000000004294967295", "4294967295", 34},
                        {"00000000000000000000000", "0", 23},
                        {"0000000000000000000000004294967296", "number too large", 0},
                        {"4294967296", "number too large", 0},
                        {"9999999999", "number too large", 0},
                        {"18446744073709551616", "number too large", 0},
                        {"1234567890123456789012345", "number too large", 0},
                        {"", "number missing", 0},
                        {" 600", "number missing", 0},
                        {"+5", "number missing", 0},
                        {"x", "number missing", 0},
                        {"-5", "unsigned number expected", 0},
                        {"-", "unsigned number expected", 0},
                        {"5s", "5", 1},
                        {"12 34", "12", 2},
                    });
}

// The negative range reaches one further than the positive one, so 9223372036854775808 is accepted
// only after a minus sign. 18446744073709551615 fits 64 unsigned bits and would turn into -1 if
// merely cast to signed. The sign counts towards the position, so "-0" ends at 2.
TEST(StringParserTest, ScanInt64) {
    checkNumberScan("scanInt64", [](StringParser& p) { return p.scanInt64(); },
                    {
                        {"0", "0", 1},
                        {"-0", "0", 2},
                        {"42,", "42", 2},
                        {"-42", "-42", 3},
                        {"9223372036854775807", "9223372036854775807", 19},
                        {"-9223372036854775808", "-9223372036854775808", 20},
                        {"-00009223372036854775808", "-9223372036854775808", 24},
                        {"9223372036854775808", "number too large", 0},
                        {"-9223372036854775809", "number too large", 0},
                        {"18446744073709551615", "number too large", 0},
                        {"99999999999999999999", "number too large", 0},
                        {"", "number missing", 0},
                        {"-", "number missing", 0},
                        {"-x", "number missing", 0},
                        {"--1", "number missing", 0},
                        {"+1", "number missing", 0},
                    });
}

// Runs of every length up to 25 digits (19 fit the signed scan, 10 the unsigned one), ended by
// each kind of byte that is no digit, the bytes just below '0' and above '9' among them, or by the
// end of the text, and followed by a few or by many more digits that must not be read.
TEST(StringParserTest, ScanDigitRunsOfEveryLength) {
    // Chosen so that a prefix's length alone decides whether it fits: the first 10 digits,
    // 1234567890, are below the unsigned limit of 4294967295, and the first 19,
    // 1234567890987654321, are below the signed 64-bit limit. With 20 digits or more the value
    // exceeds the signed limit.
    const std::string digits = "1234567890987654321012345";
    // The empty ender stands for the end of the text. 0xBA is ':' with the high bit set, which a
    // digit test that drops that bit would confuse with it. The zero byte is built by count,
    // because a string made from a literal would stop at it and be empty.
    const std::string enders[] = {"", " ", "/", ":", "\x80", "\xBA", "\xFF", std::string(1, '\0')};
    const std::string tails[] = {"1234567", std::string(24, '7')};
    for (size_t length = 1; length <= digits.size(); ++length) {
        const std::string run = digits.substr(0, length);
        std::vector<std::string> texts = {"-" + run};
        for (const std::string& ender : enders) {
            for (const std::string& tail : tails) {
                // Without an ender the tail's digits would join the run and change its value. The
                // bare run already in the list covers the end of the text.
                if (!ender.empty())
                    texts.push_back("-" + run + ender + tail);
            }
        }
        for (const std::string& text : texts) {
            SCOPED_TRACE("<" + text + ">");
            StringParser negative(descriptorOf(text), 0);
            // Starts behind the minus sign, so one text serves both the signed and the unsigned
            // scan.
            StringParser positive(descriptorOf(text), 1);
            if (length > 19) {
                EXPECT_THROW(negative.scanInt64(), ParseException);
                continue;
            }
            // Cannot overflow, because runs of more than 19 digits have already been dealt with
            // above. For the same reason the cast and the negation below stay within long long.
            const unsigned long long expected = std::stoull(run);
            EXPECT_EQ(-static_cast<long long>(expected), negative.scanInt64());
            EXPECT_EQ(static_cast<int>(length) + 1, negative.getPosition());
            // An 11-digit run, 12345678909, no longer fits 32 bits, so only the signed scan is
            // checked from there on.
            if (length > 10)
                continue;
            EXPECT_EQ(expected, positive.scanUnsigned());
            // Both parsers end at the same place: one read the sign and the digits from 0, the
            // other just the digits from 1. For the run "123" that is position 4.
            EXPECT_EQ(static_cast<int>(length) + 1, positive.getPosition());
        }
    }
}

// The last number row fits 64 bits, but its low 32 bits are all zero. Narrowing it without a range
// check would return 0 instead of throwing.
TEST(StringParserTest, ScanInt) {
    checkNumberScan("scanInt", [](StringParser& p) { return p.scanInt(); },
                    {
                        {"2147483647", "2147483647", 10},
                        {"-2147483648", "-2147483648", 11},
                        {"2147483648", "number too large", 0},
                        {"-2147483649", "number too large", 0},
                        {"-9223372036854775808", "number too large", 0},
                        {"-", "number missing", 0},
                    });
}

// The word is matched as a prefix, whatever its case, and what follows is left unread: "yesterday"
// gives true at position 3 and "none" gives false at 2. A caller that needs the whole word must
// look at what comes next. Leading blanks are not skipped.
TEST(StringParserTest, ScanBoolean) {
    checkScan("scanBoolean", [](StringParser& p) { return p.scanBoolean(); },
              {
                  {"true", "1", 4},
                  {"TRUE", "1", 4},
                  {"yes,", "1", 3},
                  {"yesterday", "1", 3},
                  {"false", "0", 5},
                  {"No", "0", 2},
                  {"NO", "0", 2},
                  {"none", "0", 2},
                  {"", "boolean value missing", 0},
                  {"tru", "boolean value missing", 0},
                  {"n", "boolean value missing", 0},
                  {" yes", "boolean value missing", 0},
                  {"1", "boolean value missing", 0},
                  {std::string("ye\0s", 4), "boolean value missing", 0},
              });
}

// The multiplier letter is required, must follow the digits directly, and stands for a power of
// 1024, so "10k" is 10 * 1024 = 10240. The largest accepted result is 8388608T, 2^23 * 2^40 =
// 2^63, and one more is beyond range. A number above 32 bits, as in 4294967296k, already fails as
// too large before the multiplier matters.
TEST(StringParserTest, ScanSize) {
    checkScan("scanSize", [](StringParser& p) { return p.scanSize(); },
              {
                  {"10k", "10240", 3},
                  {"10K,", "10240", 3},
                  {"7b", "7", 2},
                  {"7B", "7", 2},
                  {"3m", "3145728", 2},
                  {"3M", "3145728", 2},
                  {"2g", "2147483648", 2},
                  {"4294967295G", "4611686017353646080", 11},
                  {"1t", "1099511627776", 2},
                  {"0t", "0", 2},
                  {"8388608T", "9223372036854775808", 8},
                  {"8388609t", "number beyond range", 0},
                  {"4294967295t", "number beyond range", 0},
                  {"10", "invalid size multiplier", 0},
                  {"10 k", "invalid size multiplier", 0},
                  {"10x", "invalid size multiplier", 0},
                  {"k", "number missing", 0},
                  {"-1k", "unsigned number expected", 0},
                  {"4294967296k", "number too large", 0},
              });
}

// The parts add up in whatever order they come and may repeat, and a number without a unit counts
// as seconds: "1h30" is 3600 + 30 = 3630. The sum must fit 32 bits: 7101w is 7101 * 604800 =
// 4294684800, while 7102w is too large, and "4294967295s1" fails only when its second part is
// added. White space ends the interval, but other characters, a comma included, are errors.
TEST(StringParserTest, ScanTimeInterval) {
    checkScan("scanTimeInterval", [](StringParser& p) { return p.scanTimeInterval(); },
              {
                  {"90", "90", 2},
                  {"1h30", "3630", 4},
                  {"1h30m", "5400", 5},
                  {"2w1d", "1296000", 4},
                  {"1W1D1H1M1S", "694861", 10},
                  {"1m1m", "120", 4},
                  {"30s1h", "3630", 5},
                  {"h", "0", 1},
                  {"5 6", "5", 1},
                  {"1h30 rest", "3630", 4},
                  {"1d\t", "86400", 2},
                  {"4294967295", "4294967295", 10},
                  {"4294967295s", "4294967295", 11},
                  {"7102w", "number too large", 0},
                  {"7101w", "4294684800", 5},
                  {"4294967295s1", "number too large", 0},
                  {"49711d", "number too large", 0},
                  {"4294967296", "number too large", 0},
                  {"", "time interval missing", 0},
                  {" 5", "time interval missing", 0},
                  {"\n5", "time interval missing", 0},
                  {"5x", "unexpected character in time interval", 0},
                  {"10s,", "unexpected character in time interval", 0},
                  {"-5", "unexpected character in time interval", 0},
                  {"never", "unexpected character in time interval", 0},
              });
}

// "never" yields the largest 32-bit value, the same result as the interval 4294967295, so a caller
// cannot tell the two apart. It is matched as a prefix in either case. Text that falls short of
// the word, such as "neve", is read as an interval and gets that scan's message.
TEST(StringParserTest, ScanNeverOrTimeInterval) {
    checkScan("scanNeverOrTimeInterval", [](StringParser& p) { return p.scanNeverOrTimeInterval(); },
              {
                  {"Never", "4294967295", 5},
                  {"NEVER", "4294967295", 5},
                  {"nevermore", "4294967295", 5},
                  {"1h", "3600", 2},
                  {"neve", "unexpected character in time interval", 0},
                  {"", "time interval missing", 0},
              });
}

// The --timeout option's rule: scanUnsigned() from position 0, then the whole value consumed.
TEST(StringParserTest, TimeoutValues) {
    const struct {
        std::string value;
        std::string outcome;
    } rows[] = {
        {"600", "600"},
        {"007", "7"},
        {"4294967295", "4294967295"},
        {"4294967296", "number too large"},
        {"", "number missing"},
        {" 600", "number missing"},
        {"+5", "number missing"},
        {"-5", "unsigned number expected"},
        {"5s", "trailing characters after value"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("<" + row.value + ">");
        std::string outcome;
        try {
            StringParser parser(descriptorOf(row.value), 0);
            const unsigned timeout = parser.scanUnsigned();
            // The scan itself accepts "5s" and stops at position 1; only this atEnd() check turns
            // the leftover "s" into an error. The trailing-characters text comes from this test
            // and not from the parser.
            outcome = parser.atEnd() ? std::to_string(timeout) : "trailing characters after value";
        } catch (const ParseException& e) {
            outcome = e.what();
        }
        EXPECT_EQ(row.outcome, outcome);
    }
}

TEST(StringParserTest, ConstructionAndPosition) {
    const std::string text = "abc";
    // For a text of three bytes the starts 0 to 3 are valid, so -1 and 4 are the nearest ones
    // outside, and the two extremes check that far-off values are refused as well.
    for (int start : {-1, 4, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(start);
        try {
            StringParser parser(descriptorOf(text), start);
            ADD_FAILURE() << "no exception";
        } catch (const StringIndexOutOfBoundsException& e) {
            EXPECT_STREQ("String index out of bounds", e.what());
        }
    }

    // The position just behind the last byte is a legal start. There skipChar() returns false
    // without moving, while lookAhead() throws an IllegalStateException and a scan throws a
    // ParseException.
    StringParser atEnd(descriptorOf(text), 3);
    EXPECT_TRUE(atEnd.atEnd());
    EXPECT_FALSE(atEnd.skipChar('c'));
    EXPECT_EQ(3, atEnd.getPosition());
    try {
        atEnd.lookAhead();
        ADD_FAILURE() << "no exception";
    } catch (const IllegalStateException& e) {
        EXPECT_STREQ("string too short", e.what());
    }
    try {
        atEnd.scanUnsigned();
        ADD_FAILURE() << "no exception";
    } catch (const ParseException& e) {
        EXPECT_STREQ("number missing", e.what());
    }

    StringParser parser(descriptorOf(text), 1);
    EXPECT_EQ(1, parser.getPosition());
    // Looking ahead does not move the position, and neither does a failed skipChar(), so the 'b'
    // is still there for the skipChar() that succeeds.
    EXPECT_EQ('b', parser.lookAhead());
    EXPECT_FALSE(parser.skipChar('c'));
    EXPECT_TRUE(parser.skipChar('b'));
    EXPECT_EQ(2, parser.getPosition());
    // advance() stops at the ends of the text instead of throwing: from 2, five forward gives 3,
    // then two back gives 1, and five back gives 0.
    parser.advance(5);
    EXPECT_EQ(3, parser.getPosition());
    EXPECT_TRUE(parser.atEnd());
    parser.advance(-2);
    EXPECT_EQ(1, parser.getPosition());
    parser.advance(-5);
    EXPECT_EQ(0, parser.getPosition());
    parser.advance(INT32_MAX);
    EXPECT_EQ(3, parser.getPosition());

    const std::string high = "\xff";
    // The byte comes back as an unsigned value, 255 and not -1, so it cannot be mistaken for a
    // negative number where char is signed.
    EXPECT_EQ(255, StringParser(descriptorOf(high), 0).lookAhead());
}

// Comments and white space may alternate, and all of them go in one call: "#one\r\n#two\n\t x" is
// skipped up to the x at 13. A comment runs to its line feed or to the end of the text. Another
// character, such as ';' when '#' is the comment character, stops the skipping.
TEST(StringParserTest, SkipCommentAndWhiteSpace) {
    const struct {
        std::string input;
        char commentCharacter;
        int position;
    } rows[] = {
        {"  # comment\n  42", '#', 14},
        {"# only a comment", '#', 16},
        {"#one\r\n#two\n\t x", '#', 13},
        {" \t\r\n", '#', 4},
        {"42", '#', 0},
        {"", '#', 0},
        {"#", '#', 1},
        {"  ; not a comment", '#', 2},
        {"; a comment\nx", ';', 12},
        {"\xe9 high\nx", '\xe9', 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("<" + row.input + ">");
        StringParser parser(descriptorOf(row.input), 0);
        parser.skipCommentAndWhiteSpace(row.commentCharacter);
        EXPECT_EQ(row.position, parser.getPosition());
    }
}

TEST(StringParserTest, GetLineNumber) {
    const std::string text = "\nab\r\ncd\r\rx\n\n";
    StringParser fromStart(descriptorOf(text), 0);
    // position -> line, walking forward, and back again.
    const int expected[] = {1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 5};
    // Includes the position behind the last byte. Only line feeds behind the position count, so
    // the one at index 4 raises the number at position 5, and the lone carriage returns at 7 and 8
    // raise nothing.
    for (int position = 0; position <= static_cast<int>(text.size()); ++position) {
        SCOPED_TRACE(position);
        fromStart.advance(position - fromStart.getPosition());
        EXPECT_EQ(expected[position], fromStart.getLineNumber());
        // Asked twice at the same place, because a second call must not count the same line feeds
        // again.
        EXPECT_EQ(expected[position], fromStart.getLineNumber());
    }
    fromStart.advance(-100);
    EXPECT_EQ(1, fromStart.getLineNumber());
    fromStart.advance(6);
    EXPECT_EQ(3, fromStart.getLineNumber());

    // The count starts at the constructor's position and includes a line feed standing there.
    StringParser fromLineFeed(descriptorOf(text), 4);
    EXPECT_EQ(1, fromLineFeed.getLineNumber());
    fromLineFeed.advance(1);
    EXPECT_EQ(2, fromLineFeed.getLineNumber());
    // Moves to position 2, before the place where this parser started. The line feed at 4 is taken
    // back out and the number is 1 again.
    fromLineFeed.advance(-3);
    EXPECT_EQ(1, fromLineFeed.getLineNumber());
}

TEST(StringParserTest, ScansInSequence) {
    const std::string text = "size=10k # comment\n timeout=1h30m\r\nretry=yes";
    StringParser parser(descriptorOf(text), 0);
    // Steps over "size=". The later steps of 8 and 6 do the same for "timeout=" and "retry=", and
    // they fit only because each skip before them ends exactly at the start of the next name.
    parser.advance(5);
    EXPECT_EQ(10240u, parser.scanSize());
    parser.skipCommentAndWhiteSpace('#');
    EXPECT_EQ(2, parser.getLineNumber());
    parser.advance(8);
    EXPECT_EQ(5400u, parser.scanTimeInterval());
    parser.skipCommentAndWhiteSpace('#');
    parser.advance(6);
    EXPECT_TRUE(parser.scanBoolean());
    EXPECT_TRUE(parser.atEnd());
    EXPECT_EQ(3, parser.getLineNumber());

    // The parser is a value: a copy goes on independently.
    StringParser copy = parser;
    // Moves the copy back over "yes"; the original must still stand at the end afterwards.
    copy.advance(-3);
    EXPECT_EQ(static_cast<int>(text.size()) - 3, copy.getPosition());
    EXPECT_TRUE(parser.atEnd());
}

} // namespace
