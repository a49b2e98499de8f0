/*
 * Exercises the quoted-printable encoder, its two decoders and the "%q" conversion of Format. Most
 * cases are tables of input and expected text: a row's bytes are wrapped in a StringDsc, run
 * through the coder, and the result is turned back into a std::string for comparison. Decoder
 * failures are folded into the same comparison as text beginning with "throws ". Round trips over
 * all byte values, a text of 300000 bytes and texts at the int length limit cover what the tables
 * cannot.
 */
#include "util/QuotedPrintable.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "lang/Format.h"
#include "lang/Throwable.h"
#include "util/CharSet.h"

namespace {

using namespace std::string_literals;

// The length is passed along with the pointer, so a zero byte inside the text counts as text and
// does not end it.
StringDsc descriptorOf(const std::string& bytes) {
    return StringDsc(bytes.data(), static_cast<int>(bytes.size()));
}

// Built from pointer and length, so that decoded zero bytes reach the comparison.
std::string textOf(const String& s) {
    return std::string(s.pointer, s.length);
}

// The characters the default set leaves alone, spelled out independently of the encoder.
const std::string defaultSafe =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 !#$%()*+,-./:;?@_{|}~";

// "=" and the byte's two upper-case hexadecimal digits.
std::string escapeOf(unsigned char byte) {
    // Room for '=', two digits and the closing zero. The unsigned parameter keeps the value within
    // 0 to 255; a negative char would be widened and print as eight digits.
    char escape[4];
    snprintf(escape, sizeof escape, "=%02X", byte);
    return escape;
}

// Runs decoder over input; the decoded text, or "throws " and the ParseException's whole message,
// which holds the offending byte as it is, a zero byte too.
template <typename Decoder> std::string outcomeOf(Decoder decoder, const std::string& input) {
    try {
        return textOf(decoder(descriptorOf(input)));
    } catch (const ParseException& e) {
        const std::string message = textOf(e.getMessage());
        // what() is a C string and ends at the first zero byte, so it can equal the whole message
        // only when the message holds none. The row "=\0\0" is the one that skips this comparison.
        if (message.find('\0') == std::string::npos) {
            EXPECT_EQ(message, e.what());
        }
        return "throws " + message;
    }
}

TEST(QuotedPrintableTest, EncodeEscapesEveryByteOutsideTheDefaultSet) {
    const struct {
        std::string input;
        std::string expected;
    } rows[] = {
        {"", ""},
        {"100%", "100%"},
        {"\t", "=09"},
        {"\n", "=0A"},
        {"\r\n", "=0D=0A"},
        {"\xC3\xA9", "=C3=A9"},
        {"=", "=3D"},
        {"==", "=3D=3D"},
        {"a=b, c&d", "a=3Db, c=26d"},
        {"\0"s, "=00"},
        {"a\0b"s, "a=00b"},
        {"\x7F\x80\xFF", "=7F=80=FF"},
        {"\"&'<=>[\\]^`", "=22=26=27=3C=3D=3E=5B=5C=5D=5E=60"},
        {"a_b c!#$%()*+,-./:;?@{|}~", "a_b c!#$%()*+,-./:;?@{|}~"},
        {"\tmiddle\t", "=09middle=09"},
        {"Subject: Caf\xC3\xA9 au lait\r\n", "Subject: Caf=C3=A9 au lait=0D=0A"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(row.expected, textOf(QuotedPrintable::encode(descriptorOf(row.input))));
    }
}

TEST(QuotedPrintableTest, DefaultSetHoldsExactlyItsEightyFourCharacters) {
    // Guards the hand-written list itself: 52 letters, 10 digits and 22 others, the blank
    // included, make 84. A character lost or doubled here would otherwise blur the failures below.
    ASSERT_EQ(84u, defaultSafe.size());
    for (int byte = 0; byte < 256; byte++) {
        SCOPED_TRACE(byte);
        const std::string input(1, static_cast<char>(byte));
        const bool safe = byte != 0 && defaultSafe.find(static_cast<char>(byte)) != std::string::npos;
        EXPECT_EQ(safe ? input : escapeOf(static_cast<unsigned char>(byte)),
                  textOf(QuotedPrintable::encode(descriptorOf(input))));
    }
}

TEST(QuotedPrintableTest, EncodeWithTheCallersSet) {
    const CharSet letters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 0);
    // With 1 as the second argument the set also takes in high bytes: "caf\xC3\xA9 " keeps C3 and
    // A9 as they are, and only the blank becomes "=20".
    const CharSet lettersAndHighBytes("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 1);
    const CharSet nothing("", 0);
    // The caller's set is obeyed even for '='. In "a=b=c" both '=' stay bare and only 'c' is
    // escaped, giving "a=b=" followed by "=63", a text that decode() with flags 0 cannot read
    // back.
    const CharSet withEquals("ab=", 0);
    const struct {
        const CharSet& safe;
        std::string input;
        std::string expected;
    } rows[] = {
        {letters, "a b", "a=20b"},
        {letters, "Hello, World_1", "Hello=2C=20World=5F=31"},
        {letters, "caf\xC3\xA9", "caf=C3=A9"},
        {lettersAndHighBytes, "caf\xC3\xA9 ", "caf\xC3\xA9=20"},
        {nothing, "ab", "=61=62"},
        {nothing, "", ""},
        {withEquals, "a=b=c", "a=b==63"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(row.expected, textOf(QuotedPrintable::encode(descriptorOf(row.input), row.safe)));
    }
}

TEST(QuotedPrintableTest, QDecodeTurnsUnderscoresIntoBlanks) {
    // Only a literal '_' becomes a blank: "=5F_" gives "_ ", since the first underscore comes out
    // of an escape. Decoded output is not scanned again either, so "=3D41" yields "=41" and not
    // "A". The error rows show that the message names the first character that is no hexadecimal
    // digit, whichever of the two places it stands in.
    const struct {
        std::string input;
        std::string expected;
    } rows[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"Caf=C3=A9_au_lait", "Caf\xC3\xA9 au lait"},
        {"=3d", "="},
        {"=3D", "="},
        {"=c3=A9=aF", "\xC3\xA9\xAF"},
        {"__", "  "},
        {"=5F_", "_ "},
        {"=00", "\0"s},
        {"a=00b", "a\0b"s},
        {"=3D41", "=41"},
        {"abc=4", "throws Input too short for hex byte"},
        {"=", "throws Input too short for hex byte"},
        {"a_=", "throws Input too short for hex byte"},
        {"=4G", "throws Illegal character 'G' in hex byte"},
        {"=G4", "throws Illegal character 'G' in hex byte"},
        {"ok=41=_1", "throws Illegal character '_' in hex byte"},
        {"= 1", "throws Illegal character ' ' in hex byte"},
        {"=\r\n", "throws Illegal character '\r' in hex byte"},
        {"=\0\0"s, "throws Illegal character '\0' in hex byte"s},
        {"=A\xFF", "throws Illegal character '\xFF' in hex byte"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(row.expected, outcomeOf(QuotedPrintable::qDecode, row.input));
    }
}

TEST(QuotedPrintableTest, DecodeKeepsUnderscoresAndPassesMalformedEscapesOnRequest) {
    // With bit 0 set, a '=' not followed by two hexadecimal digits is copied alone and scanning
    // goes on at the very next character. In "=4=41" the '=' and the '4' are copied, then "=41"
    // becomes 'A', giving "=4A". Skipping all three characters of the bad escape would lose the
    // good one that starts inside it.
    const struct {
        std::string input;
        int flags;
        std::string expected;
    } rows[] = {
        {"", 0, ""},
        {"a_b", 0, "a_b"},
        {"=41=42", 0, "AB"},
        {"=e9=E9", 0, "\xE9\xE9"},
        {"=00", 0, "\0"s},
        {"=4G", 0, "throws Illegal character 'G' in hex byte"},
        {"=G4", 0, "throws Illegal character 'G' in hex byte"},
        {"=4G", 1, "=4G"},
        {"=G4", 1, "=G4"},
        {"x=", 1, "x="},
        {"x=", 0, "throws Input too short for hex byte"},
        {"x=a", 0, "throws Input too short for hex byte"},
        {"x=a", 1, "x=a"},
        {"=", 1, "="},
        {"line=\r\n", 1, "line=\r\n"},
        {"line=\r\n", 0, "throws Illegal character '\r' in hex byte"},
        // After a malformed escape the next '=' may start a good one.
        {"==41", 1, "=A"},
        {"=4=41", 1, "=4A"},
        {"=4G=3D", 1, "=4G="},
        // Only bit 0 of the flags counts.
        {"=4G", 2, "throws Illegal character 'G' in hex byte"},
        {"=4G", 3, "=4G"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input + " with flags " + std::to_string(row.flags));
        // outcomeOf() calls its decoder with the text alone, so the lambda supplies the row's
        // flags.
        EXPECT_EQ(
            row.expected,
            outcomeOf([&row](const StringDsc& text) { return QuotedPrintable::decode(text, row.flags); },
                      row.input));
    }
}

TEST(QuotedPrintableTest, DecodersRestoreWhatTheEncoderWrote) {
    std::string everyByte;
    // The first round ascends and the second descends, which gives 512 bytes in which each value
    // meets differing neighbours.
    for (int round = 0; round < 2; round++) {
        for (int byte = 0; byte < 256; byte++)
            everyByte += static_cast<char>(round ? 255 - byte : byte);
    }
    const String encoded = QuotedPrintable::encode(descriptorOf(everyByte));
    // Each of the 256 - 84 = 172 escaped values grows from one byte to three, in both rounds: 512
    // + 2 * 2 * 172 = 1200.
    EXPECT_EQ(everyByte.size() + 2 * 2 * (256 - 84), static_cast<size_t>(encoded.length));
    EXPECT_EQ(everyByte, textOf(QuotedPrintable::decode(encoded, 0)));
    // Everything the encoder writes is well formed, so the lenient flag must change nothing.
    EXPECT_EQ(everyByte, textOf(QuotedPrintable::decode(encoded, 1)));

    // The "Q" form reads a literal '_' as a blank, so its encoder must escape the underscore.
    CharSet withoutUnderscore("abcdefghijklmnopqrstuvwxyz0123456789 .", 0);
    const String headerWord = QuotedPrintable::encode(descriptorOf(everyByte), withoutUnderscore);
    EXPECT_EQ(everyByte, textOf(QuotedPrintable::qDecode(headerWord)));
}

TEST(QuotedPrintableTest, LongTextsAreCodedWhole) {
    std::string text;
    // Each seventh piece, starting with the first, holds four bytes to escape and a safe '_', so
    // seven pieces of 35 bytes encode to 43 and the output outgrows the input all along the text.
    for (int i = 0; text.size() < 300000; i++)
        text += i % 7 ? "word " : "=\xC3\xA9\t_";
    const String encoded = QuotedPrintable::encode(descriptorOf(text));
    EXPECT_EQ(text, textOf(QuotedPrintable::decode(encoded, 0)));
    // The text holds no zero byte, so strlen() finds the end only where the encoder stored the
    // terminator, which must be right at length.
    EXPECT_EQ(static_cast<int>(strlen(encoded.pointer)), encoded.length);
}

// A text of length times byte, made of one 1 MiB file mapped again and again: up to 2 GiB of it
// cost 1 MiB of memory.
class RepeatedText {
public:
    // A multiple of the page size, as MAP_FIXED and the offsets between the mappings require.
    static constexpr size_t piece = size_t{1} << 20;

    // The mapped size is the length rounded up to whole pieces: INT_MAX - 2 bytes take 2048
    // pieces, exactly 2 GiB.
    RepeatedText(size_t length, char byte) : _size((length + piece - 1) / piece * piece) {
        int file = memfd_create("repeated", 0);
        EXPECT_GE(file, 0);
        const std::string bytes(piece, byte);
        EXPECT_EQ(write(file, bytes.data(), piece), static_cast<ssize_t>(piece));
        // Reserves the whole range first, without access. The MAP_FIXED calls below then replace
        // only addresses this object owns, and the pieces lie end to end.
        _base = static_cast<char*>(mmap(nullptr, _size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(_base, MAP_FAILED);
        for (size_t offset = 0; offset < _size; offset += piece)
            EXPECT_NE(mmap(_base + offset, piece, PROT_READ, MAP_SHARED | MAP_FIXED, file, 0), MAP_FAILED);
        // The mappings keep the file's memory alive after its descriptor is closed.
        close(file);
        _text = StringDsc(_base, static_cast<int>(length));
    }
    // A copy would unmap the same range a second time in its destructor.
    RepeatedText(const RepeatedText&) = delete;
    RepeatedText& operator=(const RepeatedText&) = delete;
    ~RepeatedText() { munmap(_base, _size); }

    const StringDsc& text() const { return _text; }

private:
    size_t _size;
    char* _base;
    StringDsc _text;
};

// The memory the system can still give without swapping, in bytes, from /proc/meminfo.
long long availableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    long long kilobytes = 0;
    while (std::getline(meminfo, line))
        if (sscanf(line.c_str(), "MemAvailable: %lld kB", &kilobytes) == 1)
            return kilobytes * 1024;
    // Without a MemAvailable line the answer is 0, which makes the caller skip its test.
    return 0;
}

// The longest encoded text is INT_MAX - 2 bytes, the rest of a String's room left for the encoder's
// slack: a text of as many safe bytes encodes whole, its last byte stored at the very end of the
// block, and an encoded text one byte longer (of escapes here) is refused before a block is made,
// with std::bad_alloc as any text too long for a String.
TEST(QuotedPrintableTest, EncodeAtItsLimit) {
    // Asks for 3 GiB although the encoded text takes about 2, which leaves a margin.
    if (availableMemory() < (3LL << 30))
        GTEST_SKIP() << "the encoded text at the limit needs 2 GiB";
    {
        // The inner block frees the mapping and the encoded text before the second half of the
        // test starts.
        RepeatedText longest(INT_MAX - 2, 'a');
        try {
            const String encoded = QuotedPrintable::encode(longest.text());
            ASSERT_EQ(encoded.length, INT_MAX - 2);
            EXPECT_EQ(memcmp(encoded.pointer, longest.text().pointer, encoded.length), 0);
            EXPECT_EQ(encoded.pointer[encoded.length], '\0');
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << "std::bad_alloc";
        }
    }
    // (INT_MAX - 1) / 3 is 715827882 without remainder, and each '=' encodes to three bytes, so
    // the result would be 2147483646 bytes, one over the limit.
    RepeatedText tooLong((INT_MAX - 1) / 3, '='); // INT_MAX - 1 bytes once encoded
    EXPECT_THROW(QuotedPrintable::encode(tooLong.text()), std::bad_alloc);
}

TEST(QuotedPrintableTest, NegativeLengthIsRefused) {
    // The pointer is good and only the length is wrong. The last call shows that the lenient flag
    // covers malformed escapes but not a negative length.
    const StringDsc broken("abc", -1);
    EXPECT_THROW(QuotedPrintable::encode(broken), StringIndexOutOfBoundsException);
    EXPECT_THROW(QuotedPrintable::qDecode(broken), StringIndexOutOfBoundsException);
    EXPECT_THROW(QuotedPrintable::decode(broken, 1), StringIndexOutOfBoundsException);
}

TEST(QuotedPrintableTest, FormatWritesQuotedPrintableForPercentQ) {
    // Flags, width, precision and length modifiers are accepted and have no effect: "%-10q" adds
    // no padding to "=09", and "%.1lq" cuts nothing from "100%".
    const struct {
        const char* format;
        std::string text;
        std::string expected;
    } rows[] = {
        {"%q", "a=b, c&d", "a=3Db, c=26d"},
        {"[%q]", "", "[]"},
        {"%q", "a\0b"s, "a=00b"},
        {"%-10q|", "\t", "=09|"},
        {"%10q|", "x", "x|"},
        {"%+5.3llq|", "\xC3\xA9", "=C3=A9|"},
        {"%.1lq", "100%", "100%"},
        {"%q%%%q", "<>", "=3C=3E%=3C=3E"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.format);
        const StringDsc text = descriptorOf(row.text);
        String s("before:");
        // One argument for each "%q": Format refuses one left over.
        const std::string format = row.format;
        // Two different positions mean two conversions. A form such as "%-10q" does not contain
        // "%q" at all, so both searches return npos and one argument is passed.
        if (format.find("%q") != format.rfind("%q"))
            Format(s, row.format, &text, &text);
        else
            Format(s, row.format, &text);
        EXPECT_EQ("before:" + row.expected, textOf(s));
    }
}

TEST(QuotedPrintableTest, FormatEncodesTheTargetStringsOwnText) {
    // The conversion reads the string as it stands when its turn comes, after " 1 ".
    String s("a=b");
    // By the turn of "%q" the string is "a=b 1 ", whose encoded form "a=3Db 1 " is appended to
    // that same string. The cast passes the argument as a StringDsc pointer, since a variadic call
    // does no such conversion by itself.
    Format(s, " %d %q", 1, static_cast<const StringDsc*>(&s));
    EXPECT_EQ("a=b 1 a=3Db 1 ", textOf(s));
}

} // namespace
