#include "util/StringParser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "TextBeforeUnmappedPage.h"
#include "lang/StringObject.h"
#include "lang/Throwable.h"
#include "util/LinkedList.h"

namespace {

StringDsc descriptorOf(const std::string& text) {
    return StringDsc(text.data(), static_cast<int>(text.size()));
}

// Copies by length, so a token such as "a\0b" is compared in full.
std::string textOf(const StringDsc& s) {
    return std::string(s.pointer, s.length);
}

// A row's outcome: the result's text, or "throws " and the ParseException's message; and the
// parser's position afterwards.
std::string describeThrow(const ParseException& e) {
    return std::string("throws ") + e.what();
}

TEST(StringParserTokensTest, ScanToken) {
    struct {
        std::string input;
        const char* delimiters;
        std::string expected;
        int position;
    } rows[] = {
        {"", ";", "", 0},
        {"   \t", ";", "", 4},
        {"abc", "", "abc", 3},
        {"abc;def", ";", "abc", 3},
        {";x", ";", "", 0},
        {" \t\r\n x,y", ",", "x", 6},
        {"ab cd", ";", "ab cd", 5},
        {"ab cd", " ", "ab", 2},
        {"a\"b;c", ";", "a\"b", 3},
        {R"(  say "hi";)", ";", R"(say "hi")", 10},
        {"\xC3\xA9t\xC3\xA9;", ";", "\xC3\xA9t\xC3\xA9", 5},
        {std::string("a\0b;", 4), ";", std::string("a\0b", 3), 3},
        // Quoted tokens.
        {R"(""rest)", ";", "", 2},
        {R"("""")", ";", "\"", 4},
        {R"("He said ""no""")", ";", R"(He said "no")", 16},
        {R"(  "a;b c"rest)", ";", "a;b c", 9},
        {R"("a\"b")", ";", "a\\", 4},
        {R"("x, y # z",w)", ",", "x, y # z", 10},
        {R"("""a""""b""")", ";", R"("a""b")", 12},
        {"\"line\nbreak\"", ";", "line\nbreak", 12},
        {R"("abc)", ";", "throws unbalanced quotes", 4},
        {R"("abc"")", ";", "throws unbalanced quotes", 6},
        {R"(")", ";", "throws unbalanced quotes", 1},
        {R"(  """)", ";", "throws unbalanced quotes", 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("<" + row.input + "> delimited by <" + row.delimiters + ">");
        StringParser parser(descriptorOf(row.input), 0);
        try {
            EXPECT_EQ(textOf(parser.scanToken(CharSet(row.delimiters, 0))), row.expected);
        } catch (const ParseException& e) {
            EXPECT_EQ(describeThrow(e), row.expected);
        }
        // Also checked after a throw: an unclosed quote has consumed the whole input, so "abc
        // without its closing quote ends at 4.
        EXPECT_EQ(parser.getPosition(), row.position);
    }
}

TEST(StringParserTokensTest, ScanTokenFromTheMiddle) {
    const std::string text = "key = \"value\" ; next";
    StringParser parser(descriptorOf(text), 0);
    const CharSet delimiters(" =;", 0);
    EXPECT_EQ(textOf(parser.scanToken(delimiters)), "key");
    EXPECT_TRUE(parser.skipChar(' '));
    EXPECT_TRUE(parser.skipChar('='));
    EXPECT_EQ(textOf(parser.scanToken(delimiters)), "value");
    // Only a space stands before the semicolon. The scan skips it, returns an empty token and
    // leaves the semicolon for skipChar.
    EXPECT_EQ(textOf(parser.scanToken(delimiters)), "");
    EXPECT_TRUE(parser.skipChar(';'));
    EXPECT_EQ(textOf(parser.scanToken(delimiters)), "next");
    EXPECT_TRUE(parser.atEnd());
}

// Unquoted items end at a comma, white space or a comment, so "a;b" stays one item. After an item,
// blanks and comments are skipped; if no comma follows, the list ends there, and "a b" gives one
// item with the position at 2, on the unread b. An empty item is allowed before a comma but not
// after the last one: "a,," would need something behind it, and "a," throws.
TEST(StringParserTokensTest, ScanList) {
    using Items = std::vector<std::string>;
    struct {
        std::string input;
        Items items;        // empty when it throws
        const char* thrown; // the message, or null
        int position;
    } rows[] = {
        {"", {}, nullptr, 0},
        {"  # comment only", {}, nullptr, 16},
        {"#one\n  #two\r\n\t", {}, nullptr, 14},
        {"a", {"a"}, nullptr, 1},
        {"a, b ,c", {"a", "b", "c"}, nullptr, 7},
        {"a,,b", {"a", "", "b"}, nullptr, 4},
        {"a , , b", {"a", "", "b"}, nullptr, 7},
        {",a", {"", "a"}, nullptr, 2},
        {"a, # note\nb", {"a", "b"}, nullptr, 11},
        {"x\r\n,\ty", {"x", "y"}, nullptr, 6},
        {"a#c,d", {"a"}, nullptr, 5},
        {"a;b,c;", {"a;b", "c;"}, nullptr, 6},
        {R"("x, y", z)", {"x, y", "z"}, nullptr, 9},
        {R"("a#b","c,d",  "")", {"a#b", "c,d", ""}, nullptr, 16},
        {R"("say ""hi""",x)", {"say \"hi\"", "x"}, nullptr, 14},
        {"a b", {"a"}, nullptr, 2},
        {R"(a, "b" c)", {"a", "b"}, nullptr, 7},
        {R"(a,"b"c)", {"a", "b"}, nullptr, 5},
        {"a,b;x y", {"a", "b;x"}, nullptr, 6},
        {"a,", {}, "Dangling ','", 2},
        {"a, b,  ", {}, "Dangling ','", 7},
        {"a,#c\n", {}, "Dangling ','", 5},
        {",", {}, "Dangling ','", 1},
        {R"(a, "unclosed, x)", {}, "unbalanced quotes", 15},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("<" + row.input + ">");
        StringParser parser(descriptorOf(row.input), 0);
        try {
            Ptr<LinkedList> list = parser.scanList();
            // Fails a row that expected a message but got a list.
            EXPECT_EQ(row.thrown, nullptr);
            Items items;
            for (int i = 0; i < list->size(); i++) {
                Ptr<StringObject> item = list->get(i); // std::bad_cast for anything else
                items.push_back(textOf(*item));
            }
            EXPECT_EQ(items, row.items);
        } catch (const ParseException& e) {
            // A row that expected no exception compares against "throws nothing", which fails and
            // shows the message that did arrive.
            EXPECT_EQ(describeThrow(e), std::string("throws ") + (row.thrown ? row.thrown : "nothing"));
        }
        EXPECT_EQ(parser.getPosition(), row.position);
    }
}

TEST(StringParserTokensTest, ScanListItemsFromThePool) {
    // Empty items come from StringObject::New, so the shared empty object once there is one.
    StringObject::initializePool();
    const std::string text = "a,,\"\"";
    StringParser parser(descriptorOf(text), 0);
    Ptr<LinkedList> list = parser.scanList();
    // Fatal on a mismatch, because the lines below read items 1 and 2.
    ASSERT_EQ(list->size(), 3);
    EXPECT_EQ(list->get(1), StringObject::_emptyString);
    EXPECT_EQ(list->get(2), StringObject::_emptyString);
    EXPECT_TRUE(list->contains(StringObject::New(CString("a"))));
}

TEST(StringParserTokensTest, IndexOfBare) {
    struct {
        std::string text;
        int start;
        char c;
        std::string expected; // the index, or "throws " and the message
    } rows[] = {
        {R"("a,b",c)", 0, ',', "5"},
        {R"(a\,b,c)", 0, ',', "4"},
        {R"("a\",b",c)", 0, ',', "7"},
        {R"("a\\",b)", 0, ',', "5"},
        {R"(\\,)", 0, ',', "2"},
        {R"(\",a)", 0, ',', "2"},
        {"abc", 0, ',', "-1"},
        {"", 0, ',', "-1"},
        {",", 0, ',', "0"},
        {R"("a,b")", 0, ',', "-1"},
        {"a,b", 1, ',', "1"},
        {"a,b", 2, ',', "-1"},
        {"a,b", -5, ',', "1"},
        {"a,b", 3, ',', "-1"},
        {"a,b", 100, ',', "-1"},
        // The start decides where quoted parts begin.
        {R"("a,b",c)", 2, ',', "2"},
        {R"("a,b",c)", 4, ',', "throws unbalanced quotes"},
        {R"(abc\)", 4, ',', "-1"},
        {R"(abc\)", 0, ',', "throws dangling backslash"},
        {R"(\)", 0, ',', "throws dangling backslash"},
        {R"(a,b\)", 0, ',', "1"},
        {R"("abc)", 0, ',', "throws unbalanced quotes"},
        {R"("a\")", 0, ',', "throws unbalanced quotes"},
        {R"("a\)", 0, ',', "throws unbalanced quotes"},
        {R"(x")", 0, ',', "throws unbalanced quotes"},
        // Quote and backslash are never found.
        {R"(a"b")", 0, '"', "-1"},
        {R"(a"b)", 0, '"', "throws unbalanced quotes"},
        {R"(a\b)", 0, '\\', "-1"},
        {"a=b", 0, '=', "1"},
        {std::string("a\0b", 3), 0, '\0', "1"},
        {"abc", 0, '\0', "-1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("<" + row.text + "> from " + std::to_string(row.start) + " for <" + row.c + ">");
        try {
            EXPECT_EQ(std::to_string(StringParser::indexOfBare(descriptorOf(row.text), row.start, row.c)),
                      row.expected);
        } catch (const ParseException& e) {
            EXPECT_EQ(describeThrow(e), row.expected);
        }
    }
}

// Texts of every length around the one-block search of a short text (64 bytes), searched from
// their start and from a start that leaves 63, 64 or 65 bytes: the character at the start, at
// the end, absent, after a quoted part, or escaped; and a zero byte, which the bytes beyond a
// short text must not supply.
TEST(StringParserTokensTest, IndexOfBareAroundTheShortText) {
    for (int length = 1; length <= 140; length++) {
        SCOPED_TRACE(length);
        const std::string plain(length, 'x');
        std::string atStart = plain, atEnd = plain;
        atStart[0] = ',';
        atEnd[length - 1] = ',';
        EXPECT_EQ(StringParser::indexOfBare(descriptorOf(atStart), 0, ','), 0);
        EXPECT_EQ(StringParser::indexOfBare(descriptorOf(atEnd), 0, ','), length - 1);
        EXPECT_EQ(StringParser::indexOfBare(descriptorOf(plain), 0, ','), -1);
        EXPECT_EQ(StringParser::indexOfBare(descriptorOf(plain), 0, '\0'), -1);
        for (int rest : {63, 64, 65})
            if (rest < length) {
                EXPECT_EQ(StringParser::indexOfBare(descriptorOf(atEnd), length - rest, ','), length - 1);
                EXPECT_EQ(StringParser::indexOfBare(descriptorOf(atStart), length - rest, ','), -1);
            }
        if (length >= 4) {
            std::string quoted = atEnd, escaped = atEnd;
            quoted.replace(0, 3, "\",\"");
            escaped.replace(length - 2, 2, "\\,");
            EXPECT_EQ(StringParser::indexOfBare(descriptorOf(quoted), 0, ','), length - 1);
            EXPECT_EQ(StringParser::indexOfBare(descriptorOf(escaped), 0, ','), -1);
        }
    }
}

// indexOfBare() read one byte at a time, as a row's outcome: the index, or "throws " and the
// message.
std::string bareByteByByte(std::string_view text, int start, char c) {
    bool quoted = false;
    for (size_t i = start < 0 ? 0 : static_cast<size_t>(start); i < text.size(); i++) {
        if (text[i] == '\\') {
            if (++i == text.size())
                return quoted ? "throws unbalanced quotes" : "throws dangling backslash";
        } else if (text[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && text[i] == c) {
            return std::to_string(i);
        }
    }
    return quoted ? "throws unbalanced quotes" : "-1";
}

// Texts of 0 to 66 bytes and a few around 128 that end where an unmapped page begins, so that a
// read beyond the end faults: a piece of quotes, backslashes and the character at the start or
// at the end of the filler, or pieces strewn at random, searched from before the start, the
// start, inside and the end. The characters include '"' and '\\' and bytes that share their low
// six bits ('b' with '"', 0x1C and 0xDC with '\\'), which the filler holds too.
TEST(StringParserTokensTest, IndexOfBareAgreesWithAByteWiseWalkAtAnUnmappedPage) {
    const std::string pieces[] = {",", "\",\"", "\\,", "\\\\,", "\"", "\\", "\"\\\"\"", "b", "\x1C"};
    const char filler[] = {'x', 'x', 'x', 'b', '\x1C', '\xDC', '\0'};
    std::mt19937 random(20270105);
    std::vector<int> lengths;
    for (int length = 0; length <= 66; length++)
        lengths.push_back(length);
    lengths.insert(lengths.end(), {127, 128, 129});
    std::vector<std::string> texts;
    for (int length : lengths)
        for (int shape = 0; shape < 40; shape++) {
            std::string text(length, 'x');
            for (char& byte : text)
                byte = filler[random() % sizeof filler];
            const std::string& piece = pieces[shape % std::size(pieces)];
            if (piece.size() <= text.size() && shape < 20)
                text.replace(shape < 10 ? 0 : text.size() - piece.size(), piece.size(), piece);
            for (int strewn = 0; shape >= 20 && strewn < length / 8 + 1 && length > 0; strewn++)
                text[random() % length] = ",\"\\"[random() % 3];
            texts.push_back(text);
        }
    for (const std::string& text : texts) {
        const TextBeforeUnmappedPage page(text);
        const int length = static_cast<int>(text.size());
        for (char c : {',', '"', '\\', 'b', '\x1C', '\xDC', '\0'})
            for (int start : {-1, 0, 1, length / 2, length - 1, length}) {
                SCOPED_TRACE(testing::PrintToString(text) + " from " + std::to_string(start) + " for " +
                             testing::PrintToString(c));
                std::string outcome;
                try {
                    outcome =
                        std::to_string(StringParser::indexOfBare(StringDsc(page.data(), length), start, c));
                } catch (const ParseException& e) {
                    outcome = describeThrow(e);
                }
                ASSERT_EQ(outcome, bareByteByByte(text, start, c));
            }
    }
}

TEST(StringParserTokensTest, IndexOfBareInALongText) {
    // Many quoted parts and escapes before the one bare comma at the end.
    std::string text;
    // Neither piece holds a bare comma: one escapes it, the other quotes it and adds an escaped
    // quote. 10000 pieces of 2 characters and 10000 of 6 put the final comma at 80000, and losing
    // the quote or escape state anywhere would give a different result.
    for (int i = 0; i < 20000; i++)
        text += i % 2 ? "\"x,\\\"\"" : "\\,";
    text += ",";
    EXPECT_EQ(StringParser::indexOfBare(descriptorOf(text), 0, ','), static_cast<int>(text.size()) - 1);
    // A descriptor with a negative length is refused with an exception instead of being taken as
    // empty.
    EXPECT_THROW(StringParser::indexOfBare(StringDsc("abc", -1), 0, ','), StringIndexOutOfBoundsException);
}

} // namespace
