/*
 * Checks CharSet, a set of byte values, by building sets from range texts, strings and single
 * characters and then asking what they contain. membersOf writes a set out as joined hexadecimal
 * ranges, so that whole sets can be compared as short texts. The last test covers the two checks
 * that throw a ParseException describing the offending character.
 */
#include "util/CharSet.h"

#include <gtest/gtest.h>

#include <string>

#include "lang/Throwable.h"

namespace {

// The members of set as a text of the byte values, ranges joined: "41-5a,61-7a".
std::string membersOf(const CharSet& set) {
    std::string text;
    // An int is needed: an unsigned char would wrap from 255 to 0 and the loop would never end.
    // Each round either skips a byte outside the set or consumes a whole run. Bytes 41 to 5a give
    // "41-5a", and a lone 7f gives "7f".
    for (int byte = 0; byte < 256;) {
        if (!set.isMember(static_cast<unsigned char>(byte))) {
            byte++;
            continue;
        }
        int last = byte;
        while (last + 1 < 256 && set.isMember(static_cast<unsigned char>(last + 1)))
            last++;
        char item[16];
        snprintf(item, sizeof item, last == byte ? "%x" : "%x-%x", byte, last);
        if (!text.empty())
            text += ',';
        text += item;
        byte = last + 1;
    }
    return text;
}

// The length is passed explicitly so that NUL bytes inside the text count as characters.
StringDsc descriptorOf(const std::string& bytes) {
    return StringDsc(bytes.data(), static_cast<int>(bytes.size()));
}

// Flag 1 adds the bytes 80-ff, which the ranges themselves may not name. A reversed range such as
// 5a-41 is empty, not an error. The message shows the low byte of the first value past 7f, so
// hexadecimal 100 is reported as 0x00. Hexadecimal numbers are limited by their digits, not their
// value: 00000041 is accepted and 000000041 is too large.
TEST(CharSetTest, RangesBuildTheSetOrNameTheFault) {
    struct {
        bool hexadecimal;
        const char* ranges;
        int flags;
        const char* members;
        const char* message;
    } rows[] = {
        {true, "41-5a,61-7a", 0, "41-5a,61-7a", ""},
        {true, "41-5A,61-7A", 0, "41-5a,61-7a", ""},
        {false, "48-57", 0, "30-39", ""},
        {true, "", 1, "80-ff", ""},
        {true, "", 0, "", ""},
        {true, "0-1f,7f", 0, "0-1f,7f", ""},
        {true, "20", 1, "20,80-ff", ""},
        {true, "00000041", 0, "41", ""},
        {true, "5a-41", 0, "", ""},
        {false, "0-127", 0, "0-7f", ""},
        {false, "007", 0, "7", ""},
        {true, "7e-85", 0, "", "Non-ASCII character 0x80 in CharSet ranges"},
        {true, "100", 0, "", "Non-ASCII character 0x00 in CharSet ranges"},
        {true, "ffffffff", 0, "", "Non-ASCII character 0xFF in CharSet ranges"},
        {false, "128", 0, "", "Non-ASCII character 0x80 in CharSet ranges"},
        {false, "256", 1, "", "Non-ASCII character 0x00 in CharSet ranges"},
        {true, "41,", 0, "", "Dangling comma in CharSet ranges"},
        {false, "41,", 0, "", "Dangling comma in CharSet ranges"},
        {true, ",41", 0, "", "Number missing in CharSet ranges"},
        {true, "41,,42", 0, "", "Number missing in CharSet ranges"},
        {true, "41-", 0, "", "Number missing in CharSet ranges"},
        {true, "-41", 0, "", "Number missing in CharSet ranges"},
        {true, "1-2-3", 0, "", "Number missing in CharSet ranges"},
        {false, "1-2-3", 0, "", "Number missing in CharSet ranges"},
        {false, ",41", 0, "", "Number missing in CharSet ranges"},
        {false, "41-", 0, "", "number missing"},
        {true, "4g", 0, "", "Illegal character 'g' in hex byte"},
        {true, " 41", 0, "", "Illegal character ' ' in hex byte"},
        {true, "12345678g", 0, "", "Illegal character 'g' in hex byte"},
        {true, "123456789", 0, "", "number too large"},
        {true, "000000041", 0, "", "number too large"},
        {false, "4x", 0, "", "trailing characters after value"},
        {false, " 4", 0, "", "number missing"},
        {false, "+4", 0, "", "number missing"},
        {false, "4294967296", 0, "", "number too large"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.hexadecimal ? "hex " : "dec ") + row.ranges);
        try {
            CharSet set = row.hexadecimal ? CharSet::hexRanges(row.ranges, row.flags)
                                          : CharSet::decRanges(row.ranges, row.flags);
            EXPECT_EQ(membersOf(set), row.members);
            // Reached only if nothing was thrown, so a row that expects a message fails here. In
            // the handler, a row that expects success fails because its message is empty.
            EXPECT_STREQ("", row.message);
        } catch (const ParseException& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
    }
}

TEST(CharSetTest, ConstructorsAndAdd) {
    EXPECT_EQ(membersOf(CharSet("abc", 0)), "61-63");
    // Bytes above 7f in the string are dropped silently, in contrast to the range functions, which
    // throw.
    EXPECT_EQ(membersOf(CharSet("a\xE9z", 0)), "61,7a");
    EXPECT_EQ(membersOf(CharSet("", 1)), "80-ff");
    EXPECT_EQ(membersOf(CharSet("a", 3)), "61,80-ff");
    // The descriptor's four bytes include a NUL, which becomes member 0, while 80 is dropped.
    EXPECT_EQ(membersOf(CharSet(descriptorOf(std::string("a\0b\x80", 4)), 0)), "0,61-62");
    CharSet set("", 0);
    set.add('A');
    // add ignores bytes above 7f as well, so only 41 remains.
    set.add('\x80');
    set.add('\xFF');
    EXPECT_EQ(membersOf(set), "41");
}

// Read by this file's own static initialisation, before main.
const bool tabSeenBeforeMain = CharSet::whiteSpace.isMember('\t') && CharSet::spaceAndTab.isMember('\t');

TEST(CharSetTest, PredefinedSets) {
    // Fails if the predefined sets weren't ready yet when this file's own statics were
    // initialised, which would break code that uses them before main.
    EXPECT_TRUE(tabSeenBeforeMain);
    EXPECT_EQ(membersOf(CharSet::spaceAndTab), "9,20");
    EXPECT_EQ(membersOf(CharSet::endOfLine), "a,d");
    EXPECT_EQ(membersOf(CharSet::whiteSpace), "9-a,d,20");
}

// One member anywhere in the text is enough, so the empty text gives false. The UTF-8 text in the
// last line is examined byte by byte, and C3 already belongs to 80-ff.
TEST(CharSetTest, FoundIn) {
    CharSet digits = CharSet::decRanges("48-57", 0);
    EXPECT_TRUE(digits.foundIn(CString("abc7")));
    EXPECT_FALSE(digits.foundIn(CString("abc")));
    EXPECT_FALSE(digits.foundIn(CString("")));
    EXPECT_TRUE(CharSet("", 1).foundIn(CString("x\xC3\xA9")));
}

TEST(CharSetTest, ChecksDescribeTheOffendingCharacter) {
    CharSet control = CharSet::hexRanges("0-1f,7f", 0);
    CharSet high("", 1);
    CharSet letters = CharSet::hexRanges("41-5a,61-7a", 0);
    // mustContain selects the check: checkContains complains about the first character outside the
    // set, checkDoesntContain about the first one inside. A complete UTF-8 sequence is reported as
    // its code point, C3 A9 as U+00E9, and a broken one as its raw byte, 0xE9. Printable ASCII is
    // also shown in quotes. The text in what follows after exactly one space, whether or not it
    // brings its own.
    struct {
        const CharSet* set;
        bool mustContain;
        // A std::string and not a pointer, because one row ends in a NUL that must reach the
        // check.
        std::string text;
        const char* what;
        const char* message;
    } rows[] = {
        {&control, false, "a\tb", "", "invalid character U+0009"},
        {&control, false, "a\tb", "in name", "invalid character U+0009 in name"},
        {&control, false, "a\tb", " in name", "invalid character U+0009 in name"},
        {&control, false, std::string("x\0", 2), "", "invalid character U+0000"},
        {&control, false, "plain", "", ""},
        {&high, false, "caf\xC3\xA9", "", "invalid character U+00E9"},
        {&high, false, "caf\xE9", "", "invalid character 0xE9"},
        {&high, false, "\xF0\x9F\x98\x80", "", "invalid character U+1F600"},
        {&high, false, "\xE2\x82\xAC", "", "invalid character U+20AC"},
        {&high, false, "\xE2\x82", "", "invalid character 0xE2"},
        {&letters, true, "abc1", "", "invalid character U+0031 ('1')"},
        {&letters, true, "ab c", "", "invalid character U+0020 (' ')"},
        {&letters, true, "ab\x7F", "", "invalid character U+007F"},
        {&letters, true, "ab\xC3\xA9", "here", "invalid character U+00E9 here"},
        {&letters, true, "", "", ""},
        {&letters, true, "abcXYZ", "", ""},
    };
    for (const auto& row : rows) {
        // PrintToString escapes control and non-ASCII bytes, which keeps the trace readable for
        // these rows.
        SCOPED_TRACE(testing::PrintToString(row.text));
        try {
            if (row.mustContain)
                row.set->checkContains(descriptorOf(row.text), CString(row.what));
            else
                row.set->checkDoesntContain(descriptorOf(row.text), CString(row.what));
            EXPECT_STREQ("", row.message);
        } catch (const ParseException& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
    }
}

} // namespace
