/*
 * Checks the decoding, validation and encoding of UTF-8, and the String functions for
 * well-formedness, scrubbing, display width and padding. Expected results come from three sources:
 * literal tables, Utf8Reference, and for whole texts iconv as well. Small input spaces are walked
 * exhaustively and longer texts are generated at random. Display width depends on the process-wide
 * LC_CTYPE setting, so those tests run in a fixture that sets and restores it, and the behaviour
 * without a locale is measured in a child process.
 */
#include "util/Utf8.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Utf8Reference.h"
#include "lang/String.h"
#include "lang/Throwable.h"

namespace {

using Bytes = std::string;

// Bytes from 0x80 up are negative where plain char is signed, so the decoders are given unsigned
// bytes.
const unsigned char* firstByte(const Bytes& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// One past the last byte; for an empty string it equals firstByte, which is how the empty row
// reaches the decoder.
const unsigned char* endByte(const Bytes& bytes) {
    return firstByte(bytes) + bytes.size();
}

Bytes bytesOf(const StringDsc& s) {
    return Bytes(s.pointer, s.length);
}

StringDsc descriptorOf(const Bytes& bytes) {
    return StringDsc(bytes.data(), static_cast<int>(bytes.size()));
}

// A result of 0 means that no well-formed sequence starts at p within the limit.
int referenceSequenceLength(const unsigned char* p, const unsigned char* end) {
    return Utf8Reference::sequenceLength(p, end);
}

bool referenceWellFormed(const Bytes& bytes) {
    return Utf8Reference::wellFormed(firstByte(bytes), bytes.size());
}

// glibc's converter as a second, independent judge of whole texts.
bool iconvWellFormed(const Bytes& bytes) {
    iconv_t converter = iconv_open("UTF-32LE", "UTF-8");
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
    // UTF-32 needs four bytes per codepoint and a codepoint takes at least one input byte, so the
    // output always fits. Too small a buffer would make iconv return -1 and pass for malformed
    // input. The extra four bytes keep the buffer non-empty for empty text.
    std::vector<char> output(bytes.size() * 4 + 4);
    // iconv's signature wants a non-const pointer, although it only advances it and does not write
    // to the input.
    char* input = const_cast<char*>(bytes.data());
    size_t inputLeft = bytes.size();
    char* out = output.data();
    size_t outputLeft = output.size();
    size_t result = iconv(converter, &input, &inputLeft, &out, &outputLeft);
    iconv_close(converter);
    return result != static_cast<size_t>(-1) && inputLeft == 0;
}

// Returns the decoder's message, or an empty string when the sequence decodes. The offset lets a
// test start decoding at the very end of the buffer.
std::string decodeMessage(const Bytes& bytes, size_t offset = 0) {
    try {
        Utf8::seqCodepoint(firstByte(bytes) + offset, endByte(bytes));
    } catch (const Utf8Exception& e) {
        return e.what();
    }
    return "";
}

// Only the lead byte is judged: 0xE0 is 11100000 in binary, three leading ones, hence 3. Leads
// that no valid sequence can have, such as 0xC0 or 0xF8, still get a length, while continuation
// bytes, 0xFE and 0xFF get 0. A non-zero length is therefore no proof of validity.
TEST(Utf8Test, SeqLengthFollowsTheLeadingOneBits) {
    struct {
        unsigned char lead;
        int length;
    } rows[] = {
        {0x00, 1}, {0x41, 1}, {0x7F, 1}, {0x80, 0}, {0xBF, 0}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3}, {0xEF, 3},
        {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFD, 6}, {0xFE, 0}, {0xFF, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lead);
        EXPECT_EQ(Utf8::seqLength(row.lead), row.length);
    }
}

// The message tells which check failed. 0xF8 with four bytes is unfinished, as its lead asks for
// five; with all five present the encoding is invalid. E0 9F BF has the right form but decodes to
// 0x7FF, which fits in two bytes, so the codepoint is rejected as overlong. ED A0 80 would be the
// surrogate 0xD800.
TEST(Utf8Test, SeqCodepointDecodesOrNamesTheFault) {
    struct {
        Bytes bytes;
        unsigned int codepoint;
        const char* message;
    } rows[] = {
        {"\x41", 0x41, ""},
        {Bytes(1, '\0'), 0, ""},
        {"\xC3\xA9", 0xE9, ""},
        {"\xE2\x82\xAC", 0x20AC, ""},
        {"\xF0\x9F\x98\x80", 0x1F600, ""},
        {"\xC2\x80", 0x80, ""},
        {"\xDF\xBF", 0x7FF, ""},
        {"\xE0\xA0\x80", 0x800, ""},
        {"\xED\x9F\xBF", 0xD7FF, ""},
        {"\xEE\x80\x80", 0xE000, ""},
        {"\xEF\xBF\xBF", 0xFFFF, ""},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, ""},
        {"\xC3\xA9tail", 0xE9, ""},
        {"\xC0\x80", 0, "invalid utf-8 codepoint"},
        {"\xC1\xBF", 0, "invalid utf-8 codepoint"},
        {"\xE0\x9F\xBF", 0, "invalid utf-8 codepoint"},
        {"\xF0\x8F\xBF\xBF", 0, "invalid utf-8 codepoint"},
        {"\xED\xA0\x80", 0, "invalid utf-8 codepoint"},
        {"\xED\xBF\xBF", 0, "invalid utf-8 codepoint"},
        {"\xF4\x90\x80\x80", 0, "invalid utf-8 codepoint"},
        {"\xF7\xBF\xBF\xBF", 0, "invalid utf-8 codepoint"},
        {"\x80", 0, "invalid utf-8 sequence length"},
        {"\xBF\x80", 0, "invalid utf-8 sequence length"},
        {"\xFE\x80\x80\x80\x80\x80\x80", 0, "invalid utf-8 sequence length"},
        {"\xFF", 0, "invalid utf-8 sequence length"},
        {"\xC3", 0, "unfinished utf-8 sequence"},
        {"\xE2\x82", 0, "unfinished utf-8 sequence"},
        {"\xF0\x9F\x98", 0, "unfinished utf-8 sequence"},
        {"\xF8\x88\x80\x80", 0, "unfinished utf-8 sequence"},
        {"\xC3\x41", 0, "invalid utf-8 encoding"},
        {"\xE2\x82\xC0", 0, "invalid utf-8 encoding"},
        {"\xF0\x9F\x98\x7F", 0, "invalid utf-8 encoding"},
        {"\xF8\x88\x80\x80\x80", 0, "invalid utf-8 encoding"},
        {"\xFC\x84\x80\x80\x80\x80", 0, "invalid utf-8 encoding"},
        {"", 0, "buffer end before utf-8 sequence begin"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.bytes));
        EXPECT_EQ(decodeMessage(row.bytes), row.message);
        // An empty message marks a valid row, so isValidSeq has to agree with whether the decoder
        // throws.
        bool valid = *row.message == '\0';
        EXPECT_EQ(Utf8::isValidSeq(firstByte(row.bytes), endByte(row.bytes)), valid);
        // Decoding a broken row would throw out of the test, so the codepoint 0 in those rows is
        // filler.
        if (valid) {
            EXPECT_EQ(Utf8::seqCodepoint(firstByte(row.bytes), endByte(row.bytes)), row.codepoint);
        }
    }
}

TEST(Utf8Test, EndLimitsTheDecoder) {
    Bytes euro = "\xE2\x82\xAC";
    EXPECT_EQ(decodeMessage(euro, 3), "buffer end before utf-8 sequence begin");
    for (size_t limit = 1; limit < euro.size(); limit++) {
        SCOPED_TRACE(limit);
        // The decoder must stop at the end it is given: with one or two of the euro sign's three
        // bytes the sequence is unfinished, not malformed.
        Bytes truncated = euro.substr(0, limit);
        EXPECT_FALSE(Utf8::isValidSeq(firstByte(truncated), endByte(truncated)));
        EXPECT_EQ(decodeMessage(truncated), "unfinished utf-8 sequence");
    }
    // p past end is no sequence either.
    EXPECT_FALSE(Utf8::isValidSeq(endByte(euro), firstByte(euro)));
}

// Every lead and second byte, with boundary values for the third and fourth,
// and every buffer end from one to four bytes.
TEST(Utf8Test, ValidityAgreesWithTheRfcTable) {
    // The values sit on both sides of the continuation range, 0x7F against 0x80 and 0xBF against
    // 0xC0, with a few inside it. Together with all leads, second bytes and limits they make 256 *
    // 256 * 100 * 4, about 26 million checks.
    const unsigned char tails[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    long disagreements = 0;
    for (int lead = 0; lead < 256; lead++) {
        for (int second = 0; second < 256; second++) {
            for (unsigned char third : tails) {
                for (unsigned char fourth : tails) {
                    const unsigned char p[4] = {static_cast<unsigned char>(lead),
                                                static_cast<unsigned char>(second), third, fourth};
                    for (int limit = 1; limit <= 4; limit++) {
                        int expected = referenceSequenceLength(p, p + limit);
                        bool valid = Utf8::isValidSeq(p, p + limit);
                        // validSeqLength must match the reference length exactly, with 0 for
                        // invalid, and isValidSeq must be true just when that length is not 0.
                        if (valid != (expected != 0) || Utf8::validSeqLength(p, p + limit) != expected) {
                            // Prints only the first ten disagreements but counts them all, so a
                            // broad failure does not flood the output.
                            if (disagreements++ < 10)
                                ADD_FAILURE() << std::hex << lead << ' ' << second << ' ' << int(third) << ' '
                                              << int(fourth) << " limit " << limit;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(disagreements, 0);
}

TEST(Utf8Test, SequenceEncodesEveryScalarValueAndRoundTrips) {
    for (unsigned int codepoint = 0; codepoint <= 0x10FFFF; codepoint++) {
        // Surrogates are not scalar values, and sequence() throws for them, as the next test
        // checks.
        if (codepoint >= 0xD800 && codepoint <= 0xDFFF)
            continue;
        String encoded = Utf8::sequence(codepoint);
        // The shortest form is required: 0x7FF still takes two bytes and 0x800 already three.
        int expectedLength = codepoint < 0x80 ? 1 : codepoint < 0x800 ? 2 : codepoint < 0x10000 ? 3 : 4;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(encoded.pointer);
        // The length, the reference's verdict and the decoded value must all agree. FAIL ends the
        // test at the first codepoint that breaks this.
        if (encoded.length != expectedLength ||
            referenceSequenceLength(p, p + encoded.length) != expectedLength ||
            Utf8::seqCodepoint(p, p + encoded.length) != codepoint) {
            FAIL() << "codepoint " << std::hex << codepoint;
        }
    }
}

// Codepoints on both sides of each length change are encoded, then surrogates and values above
// 0x10FFFF, which must throw. The encoder's message starts with a capital letter, unlike the
// decoder's, and the comparison is exact.
TEST(Utf8Test, SequenceBytesAndFailures) {
    struct {
        unsigned int codepoint;
        Bytes bytes;
        const char* message;
    } rows[] = {
        {0x00, Bytes(1, '\0'), ""},
        {0x7F, "\x7F", ""},
        {0x80, "\xC2\x80", ""},
        {0x7FF, "\xDF\xBF", ""},
        {0x800, "\xE0\xA0\x80", ""},
        {0xFFFF, "\xEF\xBF\xBF", ""},
        {0x10000, "\xF0\x90\x80\x80", ""},
        {0x10FFFF, "\xF4\x8F\xBF\xBF", ""},
        {0xD800, "", "Invalid utf-8 codepoint"},
        {0xDFFF, "", "Invalid utf-8 codepoint"},
        {0x110000, "", "Invalid utf-8 codepoint"},
        {0xFFFFFFFF, "", "Invalid utf-8 codepoint"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.codepoint);
        try {
            EXPECT_EQ(bytesOf(Utf8::sequence(row.codepoint)), row.bytes);
            // Fails a row that expected an exception but got bytes.
            EXPECT_STREQ("", row.message);
        } catch (const Utf8Exception& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
    }
}

// The free function trusts the length it is given and only joins the payload bits, so callers must
// have validated the bytes. For C3 41 it takes 0x03 shifted left by six plus the low six bits
// 0x01, giving 0xC1. Length 0 yields 0.
TEST(Utf8Test, FreeSeqCodepointAssemblesWithoutChecks) {
    struct {
        Bytes bytes;
        int length;
        unsigned int codepoint;
    } rows[] = {
        {"\x41", 1, 0x41},
        {"\xC3\xA9", 2, 0xE9},
        {"\xC0\x80", 2, 0}, // overlong, not rejected here
        {"\xED\xA0\x80", 3, 0xD800},
        {"\xF4\x90\x80\x80", 4, 0x110000},
        {"\xC3\x41", 2, 0xC1}, // the continuation's top bits are ignored
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xF8\x88\x80\x80\x80", 5, 0},
        {"\x41", 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.bytes));
        EXPECT_EQ(seqCodepoint(firstByte(row.bytes), row.length), row.codepoint);
    }
}

// Joins valid characters, plain ASCII and broken pieces. Neighbours can combine into something
// new: E2 82 followed by a lone 80 forms a valid three-byte character, so the verdict has to come
// from the whole text, not from the fragments chosen.
Bytes randomText(std::mt19937& random, size_t pieces) {
    static const Bytes fragments[] = {
        "a",
        "zoltd ",
        "\xC3\xA9",
        "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80",
        "\xE4\xB8\xAD",
        "\xC0\x80",
        "\xED\xA0\x80",
        "\xF4\x90\x80\x80",
        "\xC3",
        "\xE2\x82",
        "\x80",
        "\xBF",
        "\xFE",
        "\xFF",
        "\xF8\x88\x80\x80\x80",
        "\xFC\x84\x80\x80\x80\x80",
        "0123456789abcdef",
        "\xEF\xBF\xBF",
        "\xF4\x8F\xBF\xBF",
    };
    Bytes text;
    for (size_t i = 0; i < pieces; i++) {
        // About one piece in eight is a single random byte, which reaches values the fragment list
        // lacks.
        if (random() % 8 == 0)
            text += static_cast<char>(random() & 0xFF);
        else
            text += fragments[random() % std::size(fragments)];
    }
    return text;
}

TEST(Utf8Test, IsWellFormedUtf8AgreesWithIconvAndTheRfcTable) {
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(20261220);
    int wellFormed = 0;
    for (int round = 0; round < 20000; round++) {
        Bytes text = randomText(random, random() % 12);
        bool expected = referenceWellFormed(text);
        wellFormed += expected;
        // The two judges are compared first, so a dispute between them is not mistaken for a fault
        // in isWellFormedUtf8.
        ASSERT_EQ(iconvWellFormed(text), expected) << testing::PrintToString(text);
        ASSERT_EQ(descriptorOf(text).isWellFormedUtf8(), expected) << testing::PrintToString(text);
    }
    // The corpus must exercise both verdicts.
    EXPECT_GT(wellFormed, 1000);
    EXPECT_LT(wellFormed, 19000);
}

// Several rows place the first non-ASCII byte after seven or eight ASCII bytes, so that a
// character straddles or follows an eight-byte block. One literal is split after \x80 because the
// letters a to f behind it would be read as part of the hex escape.
TEST(Utf8Test, IsWellFormedUtf8) {
    struct {
        Bytes text;
        bool wellFormed;
    } rows[] = {
        {"", true},
        {"plain ascii text, longer than one word", true},
        {Bytes("nul\0inside", 10), true},
        {"caf\xC3\xA9", true},
        {"\xE2\x82\xAC 12345678 \xF0\x9F\x98\x80", true},
        {"12345678\xC3", false},
        {"1234567\xC3\xA9", true},
        {"abcdefgh\x80"
         "abcdefgh",
         false},
        {"\xED\xA0\x80", false},
        {"\xC0\xAF", false},
        {"\xF8\x88\x80\x80\x80", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.text));
        EXPECT_EQ(descriptorOf(row.text).isWellFormedUtf8(), row.wellFormed);
    }
}

// Each byte of a broken sequence becomes one fill character, so E2 82 between A and B turns into
// two question marks and the length in bytes is unchanged. Valid sequences are kept, even right
// before a broken one.
TEST(Utf8Test, AppendScrubbedUtf8ReplacesEveryByteOfABrokenSequence) {
    struct {
        Bytes text;
        const char* expected;
    } rows[] = {
        {"", ""},
        {"plain", "plain"},
        {"\x41\xE2\x82\x42", "A??B"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xC3", "?"},
        {"\x80\x80\x80", "???"},
        {"\xED\xA0\x80x", "???x"},
        {"\xF8\x88\x80\x80\x80", "?????"},
        {"ab\xF0\x9F\x98\x80"
         "cd\xFF",
         "ab\xF0\x9F\x98\x80"
         "cd?"},
        {"0123456789\xC3\xA9\xC3", "0123456789\xC3\xA9?"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.text));
        String scrubbed;
        // Existing content shows that scrubbing appends to the string and leaves what was there
        // alone.
        scrubbed.append("<");
        scrubbed.appendScrubbedUtf8(descriptorOf(row.text), '?');
        EXPECT_EQ(bytesOf(scrubbed), Bytes("<") + row.expected);
    }
}

// A single control character, tab, line feed and NUL included, makes the width of the whole text
// -1. Empty text has width 0.
TEST(Utf8Test, FormattingWidthOfAsciiNeedsNoLocale) {
    struct {
        Bytes text;
        int width;
    } rows[] = {
        {"", 0}, {"zoltd", 5}, {"a b", 3}, {"a\tb", -1}, {"\x7F", -1}, {"line\n", -1}, {Bytes(1, '\0'), -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.text));
        EXPECT_EQ(String::formattingWidth(descriptorOf(row.text)), row.width);
    }
}

// LC_CTYPE belongs to the whole process, so TearDown sets it back to "C" to keep later tests
// independent of the order in which they run.
class Utf8LocaleTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a system without C.UTF-8 reports
    // the missing locale and not a list of wrong widths.
    void SetUp() override { ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
    void TearDown() override { setlocale(LC_CTYPE, "C"); }
};

// Width counts terminal columns, not bytes or codepoints: "e" with a combining accent is three
// bytes and two codepoints but one column. One control character or malformed sequence anywhere
// gives -1 for the whole text.
TEST_F(Utf8LocaleTest, FormattingWidthCountsDisplayColumns) {
    struct {
        Bytes text;
        int width;
    } rows[] = {
        {"caf\xC3\xA9", 4},
        {"\xE4\xB8\xAD", 2}, // CJK ideograph: two columns
        {"\xE4\xB8\xAD\xE6\x96\x87", 4},
        {"e\xCC\x81", 1}, // combining acute accent: none
        {"\xF0\x9F\x98\x80", 2},
        {"\xC2\x80", -1}, // C1 control character
        {"\xC3\xA9\t", -1},
        {Bytes("\xC3\xA9\0x", 4), -1},
        {"caf\xC3", -1},
        {"\xED\xA0\x80", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.text));
        EXPECT_EQ(String::formattingWidth(descriptorOf(row.text)), row.width);
    }
}

// A positive width pads on the left and a negative one on the right, and text wider than the field
// is never cut. The fill is counted in columns: the ideograph takes two of four, so two dots
// follow its three bytes. Text without a valid width appends nothing at all, not even fill.
TEST_F(Utf8LocaleTest, AppendPaddedFillsByDisplayColumns) {
    struct {
        Bytes text;
        int width;
        char fill;
        const char* expected;
    } rows[] = {
        {"zoltd", -21, ' ', "zoltd                "},
        {"zoltd", 21, ' ', "                zoltd"},
        {"zoltd", 5, ' ', "zoltd"},
        {"zoltd", 3, ' ', "zoltd"},
        {"zoltd", -3, ' ', "zoltd"},
        {"zoltd", 0, ' ', "zoltd"},
        {"", 3, '.', "..."},
        {"a\tb", 10, '.', ""},
        {"\xE4\xB8\xAD", -4, '.', "\xE4\xB8\xAD.."},
        {"e\xCC\x81", 3, '.', "..e\xCC\x81"},
        {"caf\xC3", 10, '.', ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.text) + " width " + std::to_string(row.width));
        String padded;
        padded.append("[");
        padded.appendPadded(descriptorOf(row.text), row.width, row.fill);
        EXPECT_EQ(bytesOf(padded), Bytes("[") + row.expected);
    }
    String fromLiteral;
    fromLiteral.appendPadded(CString("ab"), -4, '*');
    EXPECT_EQ(bytesOf(fromLiteral), "ab**");
}

// A fresh process that never calls setlocale runs in the C locale, where no
// non-ASCII text converts.
TEST(Utf8DeathTest, FormattingWidthWithoutLocaleRejectsNonAscii) {
    // The threadsafe style runs the test binary anew for the child, which therefore does not
    // inherit a locale set earlier in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto measure = [] {
        // Written to stderr because EXPECT_EXIT matches its pattern against that stream only.
        fprintf(stderr, "widths %d %d %d\n", String::formattingWidth(CString("caf\xC3\xA9")),
                String::formattingWidth(CString("\xE4\xB8\xAD")), String::formattingWidth(CString("plain")));
        // The measured statement has to end the process itself; returning normally would fail the
        // death test.
        exit(0);
    };
    EXPECT_EXIT(measure(), testing::ExitedWithCode(0), "widths -1 -1 5\n");
}

} // namespace
