/*
 * Checks the texts, block sizes and failures of String, which owns a terminated block, and of
 * StringDsc, a pointer with a length over text held elsewhere. Many tests are tables: a row holds
 * a lambda and the expected result, the loop runs it, and text() turns the outcome into a
 * std::string for comparison. After edits, expectSound checks the link between pointer, length and
 * allocSize, so an edit that yields the right text from a broken string still fails. Failures are
 * compared as message strings, through thrownText and assertionText. Near the end a random run
 * compares String with a std::string model, and a death test corrupts a heap block in a child
 * process.
 */
#include "lang/String.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "lang/MemoryHeap.h"
#include "lang/Throwable.h"

namespace {

// Copies by length and not up to a terminator, so zero bytes inside the text take part in the
// comparisons and a lost terminator cannot hide here; expectSound looks for that one.
std::string text(const StringDsc& s) {
    return std::string(s.pointer, s.length);
}

// Line of the first line in the library source that contains needle, read
// from the source tree so that the expected texts do not restate the output.
int lineOf(const char* source, const std::string& needle) {
    // A file that cannot be opened ends the same way as a missing needle: the first getline fails,
    // the loop body is not entered and the failure below is recorded.
    std::ifstream file(std::string(ROZADEZOD_SOURCE_DIR) + "/" + source);
    std::string line;
    // Counts from 1, as the line numbers in assertion messages do.
    for (int number = 1; std::getline(file, line); number++)
        if (line.find(needle) != std::string::npos)
            return number;
    // ADD_FAILURE records the failure without returning, which a function with a result needs; the
    // 0 that follows is no real line, so the caller's comparison fails too.
    ADD_FAILURE() << needle << " not found in " << source;
    return 0;
}

// The condition serves twice, as the quoted text of the message and as the needle searched for
// inside ASSERT(...). It must therefore be spelled exactly as in the library source, spaces and
// casts included. If the same assertion stands there more than once, the position of the first is
// expected.
std::string assertionText(const std::string& condition) {
    return "`" + condition + "' false at src/lang/String:" +
           std::to_string(lineOf("src/lang/String.cpp", "ASSERT(" + condition + ")"));
}

// The what() text of the exception that action throws, or "no exception".
template <typename Exception> std::string thrownText(const std::function<void()>& action) {
    // Catches Exception and the types derived from it. Another type passes through and fails the
    // test in the framework, so a wrong exception is not mistaken for "no exception".
    try {
        action();
    } catch (const Exception& e) {
        return e.what();
    }
    return "no exception";
}

// The invariant of a String has two forms. Without a block, allocSize is 0, the length is 0 and
// the pointer is the shared _emptyText. With a block, the length stays below allocSize, because
// one byte belongs to the terminator: 16 bytes hold at most 15 characters.
void expectSound(const String& s) {
    if (s.allocSize == 0) {
        EXPECT_EQ(s.length, 0);
        EXPECT_EQ(s.pointer, StringDsc::_emptyText);
    } else {
        // The cast also catches a negative length, which becomes a huge unsigned number and fails
        // the comparison.
        EXPECT_LT(static_cast<uint64_t>(s.length), s.allocSize);
    }
    // Holds in both forms: a string without a block reads the terminator of the shared empty text.
    EXPECT_EQ(s.pointer[s.length], '\0');
}

TEST(StringTest, DefaultOwnsNothing) {
    String s;
    EXPECT_EQ(s.length, 0);
    EXPECT_EQ(s.allocSize, 0u);
    EXPECT_EQ(s.pointer, StringDsc::_emptyText);
    EXPECT_EQ(*s.pointer, '\0');
    EXPECT_EQ(StringDsc().pointer, StringDsc::_emptyText);
    // Without a block there is no room for a length, so the request for 5 is ignored and the
    // string stays empty. With a block, a length that does not fit is an assertion instead, as the
    // Failures test shows.
    s.SetLength(5);
    expectSound(s);
    EXPECT_EQ(s.length, 0);
}

// A text needs its length plus one byte for the terminator. Up to 1024 an exact fit is used: 15
// characters take 16 bytes, 16 take 32. There is no class of 512, so 256 characters go to 1024.
// Above the classes an exact fit moves on to the next step: 8190 characters take 8192 bytes, but
// 8191, which need exactly 8192, take 16384.
TEST(StringTest, GrowsThroughHeapSizeClasses) {
    struct {
        int length;
        uint64_t allocSize;
    } rows[] = {{1, 16},     {15, 16},     {16, 32},     {31, 32},     {32, 64},      {255, 256},
                {256, 1024}, {1023, 1024}, {1024, 8192}, {8190, 8192}, {8191, 16384}, {8192, 16384}};
    // Longer than the longest row of 8192, since each row takes a prefix of it.
    std::string source(9000, 'x');
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        String s;
        s.append(StringDsc(source.data(), row.length));
        EXPECT_EQ(s.allocSize, row.allocSize);
        EXPECT_EQ(text(s), source.substr(0, row.length));
        expectSound(s);
        // A copy made by construction takes the same class.
        String copied(StringDsc(source.data(), row.length));
        EXPECT_EQ(copied.allocSize, row.allocSize);
        EXPECT_EQ(text(copied), text(s));
        expectSound(copied);
    }
    // An empty text needs no block: the string keeps the shared empty text, just like a default
    // one.
    String empty(CString(""));
    EXPECT_EQ(empty.allocSize, 0u);
    expectSound(empty);
    // Growth keeps the text and adds no factor of its own.
    String s;
    // One character at a time passes through 16 and 32 bytes and ends at 40 + 1 = 41, which takes
    // 64.
    for (int i = 0; i < 40; i++)
        s.append(static_cast<char>('a' + i % 26));
    EXPECT_EQ(s.allocSize, 64u);
    EXPECT_EQ(text(s), "abcdefghijklmnopqrstuvwxyzabcdefghijklmn");
    // Pieces that cross a class boundary carry the text into each new block: through every
    // class from 16 to 1024, then out of the classes into the first 8 KiB step.
    String pieces;
    std::string model;
    // The pieces run from "w0 " to "w259 ": 10 of 3 bytes, 90 of 4 and 160 of 5 make 1190
    // characters, past the last class and well inside the first 8192 bytes.
    for (int i = 0; i < 260; i++) {
        std::string piece = "w";
        piece.append(std::to_string(i)).append(" ");
        pieces.append(StringDsc(piece.data(), static_cast<int>(piece.size())));
        model.append(piece);
        ASSERT_EQ(text(pieces), model);
        // The limits compare the size without the terminator, so "< 16" means at most 15
        // characters in 16 bytes. The exact size can be expected because the text only grows here;
        // a string that had been longer would keep its larger block.
        EXPECT_EQ(pieces.allocSize, model.size() < 16     ? 16u
                                    : model.size() < 32   ? 32u
                                    : model.size() < 64   ? 64u
                                    : model.size() < 128  ? 128u
                                    : model.size() < 256  ? 256u
                                    : model.size() < 1024 ? 1024u
                                                          : 8192u);
        expectSound(pieces);
    }
    // Guards the test itself: with fewer or shorter pieces the last step out of the classes would
    // go unchecked.
    EXPECT_GT(model.size(), 1024u);
}

// Above the size classes a block grows where it can; every step still asks for the next 8 KiB
// and keeps the text, whether the block grew in place or moved.
TEST(StringTest, GrowsInEightKibStepsAboveTheSizeClasses) {
    std::string model;
    String s;
    String neighbour; // a block right behind s, so that some steps cannot grow in place
    // Each piece has 1000 to 1006 bytes, so several appends fall within one 8 KiB step and the
    // next one crosses it. Both the reuse of a block and its growth are met on the way to 300000.
    for (int i = 0; model.size() < 300000; i++) {
        std::string piece(1000 + i % 7, static_cast<char>('a' + i % 26));
        s.append(StringDsc(piece.data(), static_cast<int>(piece.size())));
        model += piece;
        if (i % 50 == 0)
            neighbour.append(CString("x"));
        // The first piece, 1000 bytes, still fits the 1024 class. From the second on the rule is
        // the next multiple of 8192 above size + 1: for 2001 characters 2002 / 8192 is 0, giving
        // 8192, and for 8191 the quotient is 1, giving 16384.
        ASSERT_EQ(s.allocSize, model.size() < 1024 ? 1024u : (model.size() + 1) / 8192 * 8192 + 8192) << i;
    }
    // One comparison after the loop is enough, as a byte lost in an earlier move would still be
    // missing here.
    EXPECT_EQ(text(s), model);
    expectSound(s);
}

TEST(StringTest, Assignment) {
    String s("0123456789");
    const char* block = s.pointer;
    // Source and target share one block, so the assignment has to shift the four bytes to the
    // front before anything else overwrites them. The unchanged pointer below shows that no new
    // block was taken for it.
    s = StringDsc(s.pointer + 6, 4); // a suffix of its own text
    EXPECT_EQ(text(s), "6789");
    EXPECT_EQ(s.pointer, block);
    const String& same = s;
    // Assigning a string to itself must leave text and length as they are.
    s = same;
    EXPECT_EQ(text(s), "6789");
    s = CString("a longer text than sixteen bytes");
    EXPECT_EQ(text(s), "a longer text than sixteen bytes");
    // The text has 32 characters and needs 33 bytes with its terminator, one too many for the
    // 32-byte class.
    EXPECT_EQ(s.allocSize, 64u);
    s = CString("");
    EXPECT_EQ(s.length, 0);
    EXPECT_EQ(s.allocSize, 64u); // the block is kept for the next text
    expectSound(s);

    // The copy is built from the result of the assignment and gets a block of its own; the
    // differing pointers prove that the two strings do not share one.
    String copy(s = "abc");
    EXPECT_EQ(text(copy), "abc");
    EXPECT_NE(copy.pointer, s.pointer);
    // A move hands the block over and leaves the source as a sound string without a block, which
    // can still be destroyed or assigned to.
    String moved(std::move(copy));
    EXPECT_EQ(text(moved), "abc");
    expectSound(copy);
    EXPECT_EQ(copy.allocSize, 0u);
    const char* stolen = moved.pointer;
    // Here the target already has a block of 64 bytes. It takes over the block of the source, and
    // the source ends with none, so the two blocks are not merely swapped.
    s = std::move(moved);
    EXPECT_EQ(s.pointer, stolen);
    EXPECT_EQ(moved.allocSize, 0u);
}

// Growing can move the block and leave a piece of the same text pointing at the old place, so
// append refuses an overlapping piece by assertion. The refusal comes before the first change,
// hence the text is still "abcdef" afterwards.
TEST(StringTest, AppendingOwnTextFails) {
    String s("abcdef");
    EXPECT_EQ(thrownText<AssertionError>([&] { s.append(StringDsc(s.pointer + 2, 2)); }),
              assertionText("noOverlap(pointer, allocSize, s.pointer, s.length)"));
    EXPECT_EQ(thrownText<AssertionError>([&] { s.append(s); }),
              assertionText("noOverlap(pointer, allocSize, s.pointer, s.length)"));
    EXPECT_EQ(text(s), "abcdef");
    // An empty piece changes nothing, wherever it points.
    s.append(StringDsc(s.pointer, 0));
    EXPECT_EQ(text(s), "abcdef");
}

// The type of the argument selects the overload, which is why a row holds a lambda and not a
// number. INT_MIN and LLONG_MIN matter because their positive values do not fit the same type.
// appendPl writes the number, a space and the stem, then the first ending for exactly 1 and the
// second otherwise: 1 gives "1 entry", but -1 gives "-1 entries".
TEST(StringTest, NumericAppends) {
    struct {
        const char* name;
        std::function<void(String&)> append;
        const char* expected;
    } rows[] = {
        {"int min", [](String& s) { s.append(INT_MIN); }, "-2147483648"},
        {"int", [](String& s) { s.append(42); }, "42"},
        {"unsigned max", [](String& s) { s.append(UINT_MAX); }, "4294967295"},
        {"long long min", [](String& s) { s.append(LLONG_MIN); }, "-9223372036854775808"},
        {"unsigned long long max", [](String& s) { s.append(ULLONG_MAX); }, "18446744073709551615"},
        {"hex zero", [](String& s) { s.appendHex(0); }, "0"},
        {"hex", [](String& s) { s.appendHex(0xABC0DEFull); }, "ABC0DEF"},
        {"hex max", [](String& s) { s.appendHex(ULLONG_MAX); }, "FFFFFFFFFFFFFFFF"},
        {"hex lower case", [](String& s) { s.appendHexLc(0xABC0DEFull); }, "abc0def"},
        {"padded 32", [](String& s) { s.appendZeroPaddedHex32(0x1Au); }, "0000001A"},
        {"padded 32 max", [](String& s) { s.appendZeroPaddedHex32(UINT_MAX); }, "FFFFFFFF"},
        {"padded 64", [](String& s) { s.appendZeroPaddedHex64(0xBEEFull); }, "000000000000BEEF"},
        {"hex byte", [](String& s) { s.appendHexByte(0x0F); }, "0F"},
        {"hex byte high", [](String& s) { s.appendHexByte(0xA5); }, "A5"},
        {"one file", [](String& s) { s.appendPl(1, "file", "", "s"); }, "1 file"},
        {"two files", [](String& s) { s.appendPl(2, "file", "", "s"); }, "2 files"},
        {"no files", [](String& s) { s.appendPl(0, "file", "", "s"); }, "0 files"},
        {"one entry", [](String& s) { s.appendPl(1, "entr", "y", "ies"); }, "1 entry"},
        {"minus one", [](String& s) { s.appendPl(-1, "entr", "y", "ies"); }, "-1 entries"},
        {"chained", [](String& s) { s.append(7).append(':').append(-7).appendHex(255); }, "7:-7FF"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The leading character shows that an append writes behind the existing text and does not
        // replace it.
        String s("<");
        row.append(s);
        EXPECT_EQ(text(s), std::string("<") + row.expected);
        expectSound(s);
    }
}

TEST(StringTest, LargestNumberFillsItsRoomExactly) {
    // These 21 characters take the 32-byte class. The detour is needed because "eleven byte" built
    // directly would need 12 bytes and get a block of 16.
    String s("a text of twenty byte");
    s = "eleven byte"; // keeps the 32-byte block
    ASSERT_EQ(s.allocSize, 32u);
    const char* block = s.pointer;
    s.append(ULLONG_MAX); // 11 + 20 digits + terminator = 32
    EXPECT_EQ(s.pointer, block);
    EXPECT_EQ(text(s), "eleven byte18446744073709551615");
    // The 31 characters left room for the terminator alone, so a single digit more needs 33 bytes
    // and moves to the 64-byte class.
    s.append(0);
    EXPECT_EQ(s.allocSize, 64u);
    EXPECT_EQ(text(s), "eleven byte184467440737095516150");
}

TEST(StringTest, WideText) {
    // Wide text is converted by the LC_CTYPE locale of the whole process, so it is put back at the
    // end for the tests that follow. The name is copied into a std::string because a later
    // setlocale may overwrite the buffer it returned.
    std::string saved = setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    String s("<");
    // The room cannot be taken from the number of wide characters: these six become ten bytes, two
    // each for the umlaut and the sharp s and three for the euro sign.
    s.append(L"gr\u00fc\u00df \u20ac");
    EXPECT_EQ(text(s), "<gr\xc3\xbc\xc3\x9f \xe2\x82\xac");
    ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
    // The C locale has no euro sign: the text ends before it, terminated.
    String t;
    t.append(L"ab\u20acc");
    EXPECT_EQ(text(t), "ab");
    expectSound(t);
    String empty;
    empty.append(L"");
    expectSound(empty);
    setlocale(LC_CTYPE, saved.c_str());
}

// These editors take the count before the position and bend bad arguments into range. A negative
// position means 0 with the count unchanged, so Delete(2, -3) turns "abcde" into "cde". A count
// past the end is cut, and a negative one does nothing. Beyond the end they differ: Pad and Insert
// work at the end, while Delete and Replace do nothing. Exactly at the end, Replace(1, 5, "Z")
// still appends.
TEST(StringTest, ClampingEditors) {
    struct {
        const char* name;
        std::function<void(String&)> edit;
        const char* expected;
    } rows[] = {
        {"Delete beyond the end", [](String& s) { s.Delete(3, 10); }, "abcde"},
        {"Delete at the end", [](String& s) { s.Delete(3, 5); }, "abcde"},
        {"Delete the rest", [](String& s) { s.Delete(10, 2); }, "ab"},
        {"Delete inside", [](String& s) { s.Delete(2, 1); }, "ade"},
        {"Delete nothing", [](String& s) { s.Delete(0, 1); }, "abcde"},
        {"Delete negative count", [](String& s) { s.Delete(-2, 1); }, "abcde"},
        {"Delete negative position", [](String& s) { s.Delete(2, -3); }, "cde"},
        {"Pad inside", [](String& s) { s.Pad(2, '*', 1); }, "a**bcde"},
        {"Pad beyond the end", [](String& s) { s.Pad(2, '*', 99); }, "abcde**"},
        {"Pad negative position", [](String& s) { s.Pad(2, '*', -5); }, "**abcde"},
        {"Pad nothing", [](String& s) { s.Pad(-1, '*', 0); }, "abcde"},
        {"Insert inside", [](String& s) { s.Insert(CString("XY"), 2); }, "abXYcde"},
        {"Insert beyond the end", [](String& s) { s.Insert(CString("XY"), 99); }, "abcdeXY"},
        {"Insert negative position", [](String& s) { s.Insert(CString("XY"), -1); }, "XYabcde"},
        {"Insert empty", [](String& s) { s.Insert(CString(""), 1); }, "abcde"},
        {"Replace longer", [](String& s) { s.Replace(2, 1, CString("XYZ")); }, "aXYZde"},
        {"Replace shorter", [](String& s) { s.Replace(3, 1, CString("Z")); }, "aZe"},
        {"Replace by nothing", [](String& s) { s.Replace(3, 1, CString("")); }, "ae"},
        {"Replace count cut", [](String& s) { s.Replace(100, 3, CString("Z")); }, "abcZ"},
        {"Replace at the end", [](String& s) { s.Replace(1, 5, CString("Z")); }, "abcdeZ"},
        {"Replace beyond the end", [](String& s) { s.Replace(1, 6, CString("Z")); }, "abcde"},
        {"Replace negative count", [](String& s) { s.Replace(-1, 0, CString("Z")); }, "abcde"},
        {"Replace negative position", [](String& s) { s.Replace(1, -2, CString("Z")); }, "Zbcde"},
        {"Replace own empty piece", [](String& s) { s.Replace(1, 0, StringDsc(s.pointer, 0)); }, "bcde"},
        {"SetLength", [](String& s) { s.SetLength(2); }, "ab"},
        {"SetLength after writing",
         [](String& s) {
             // The order matters: NeedMore may move the block, so wpointer is asked for
             // afterwards. The bytes are written without a terminator, and SetLength then makes
             // them part of the text and terminates it.
             s.NeedMore(3);
             memcpy(s.wpointer() + s.length, "fgh", 3);
             s.SetLength(s.length + 3);
         },
         "abcdefgh"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        String s("abcde");
        row.edit(s);
        EXPECT_EQ(text(s), row.expected);
        expectSound(s);
    }
}

TEST(StringTest, EditorsOnEmptyString) {
    String s;
    // Edits that change nothing must not take a block either, which the allocSize of 0 below
    // confirms.
    s.Delete(1, 0).Replace(1, 0, CString("")).Pad(0, 'x', 0);
    expectSound(s);
    EXPECT_EQ(s.allocSize, 0u);
    // Position 5 is clamped to 0 and gives "ab", the padding makes it "a-b", and a Replace with
    // count 0 is a plain insertion, giving ">a-b".
    s.Insert(CString("ab"), 5).Pad(1, '-', 1).Replace(0, 0, CString(">"));
    EXPECT_EQ(text(s), ">a-b");
}

// Unlike the clamping editors, replace and delet take a start and an end, with the end not
// included. A negative start, a start beyond the length or one after the end throws, while an end
// beyond the length is cut: (0, 100) covers the whole text. A piece of the string's own text is
// accepted here, as in replace(0, 1, "de") taken from position 3, which gives "debcde".
TEST(StringTest, CheckedEditors) {
    const std::string outOfBounds = "String index out of bounds";
    struct {
        const char* name;
        std::function<void(String&)> edit;
        std::string expected; // the text, or the exception's
    } rows[] = {
        {"start after end", [](String& s) { s.replace(2, 1, CString("x")); }, outOfBounds},
        {"negative start", [](String& s) { s.replace(-1, 0, CString("x")); }, outOfBounds},
        {"start beyond length", [](String& s) { s.replace(6, 6, CString("x")); }, outOfBounds},
        {"end cut", [](String& s) { s.replace(0, 100, CString("x")); }, "x"},
        {"inside", [](String& s) { s.replace(1, 3, CString("XYZ")); }, "aXYZde"},
        {"at the end", [](String& s) { s.replace(5, 5, CString("!")); }, "abcde!"},
        {"own text", [](String& s) { s.replace(0, 1, StringDsc(s.pointer + 3, 2)); }, "debcde"},
        {"own text growing", [](String& s) { s.replace(5, 5, StringDsc(s.pointer, 5)); }, "abcdeabcde"},
        {"delet", [](String& s) { s.delet(1, 3); }, "ade"},
        {"delet beyond", [](String& s) { s.delet(3, 1); }, outOfBounds},
        {"insert", [](String& s) { s.insert(0, CString("<")); }, "<abcde"},
        {"insert beyond", [](String& s) { s.insert(6, CString("<")); }, outOfBounds},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        String s("abcde");
        // One column serves both outcomes. A row that should throw but succeeds compares its text
        // with the message and fails, and so does the reverse.
        try {
            row.edit(s);
            EXPECT_EQ(text(s), row.expected);
        } catch (const StringIndexOutOfBoundsException& e) {
            EXPECT_EQ(e.what(), row.expected);
            // An out-of-range edit is refused before anything changes, so the string can be used
            // further.
            EXPECT_EQ(text(s), "abcde");
        }
        expectSound(s);
    }
}

// The rows work on one shared string, so a failure that changed it would show in the checks after
// its row. SetLength(allocSize) fails because the terminator would fall just outside the block.
// NeedMore(UINT_MAX - 3) on six characters asks for 4294967298, which would wrap to 2 in 32 bits
// and look like a tiny request; it must end in bad_alloc.
TEST(StringTest, Failures) {
    String s("abcdef");
    struct {
        const char* name;
        std::function<std::string()> failure;
        std::string expected;
    } rows[] = {
        {"Insert own text",
         [&] {
             return thrownText<IllegalArgumentException>([&] { s.Insert(StringDsc(s.pointer + 1, 2), 0); });
         },
         "inserting string into itself"},
        {"Replace own text",
         [&] {
             return thrownText<IllegalArgumentException>([&] { s.Replace(1, 0, StringDsc(s.pointer, 1)); });
         },
         "replacing string into itself"},
        {"negative length", [&] { return thrownText<IllegalArgumentException>([&] { s.SetLength(-1); }); },
         "negative string length"},
        {"length at allocSize",
         [&] { return thrownText<AssertionError>([&] { s.SetLength(static_cast<int>(s.allocSize)); }); },
         assertionText("static_cast<unsigned>(newLength) < allocSize")},
        {"growing beyond an int",
         [&] { return thrownText<std::bad_alloc>([&] { s.NeedMore(UINT_MAX - 3); }); }, "std::bad_alloc"},
        {"appending a negative length",
         [&] { return thrownText<StringIndexOutOfBoundsException>([&] { s.append(StringDsc("x", -1)); }); },
         "String index out of bounds"},
        {"assigning a negative length",
         [&] { return thrownText<StringIndexOutOfBoundsException>([&] { s = StringDsc("x", -1); }); },
         "String index out of bounds"},
        {"constructing from a negative length",
         [&] { return thrownText<StringIndexOutOfBoundsException>([&] { String(StringDsc("x", -1)); }); },
         "String index out of bounds"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.failure(), row.expected);
        EXPECT_EQ(text(s), "abcdef");
        expectSound(s);
    }
    String unowned;
    unowned.length = 3; // breaks the invariant on purpose
    // Without a block NeedMore has no text to carry over, so a length other than 0 means a damaged
    // string and is caught by assertion.
    EXPECT_EQ(thrownText<AssertionError>([&] { unowned.NeedMore(1); }), assertionText("!length"));
    // Makes the string whole again before its destructor runs.
    unowned.length = 0;
}

// The start is clamped first: -3 counts as 0 and 7 as the length 5. An empty needle is found right
// there, so it can yield 5, while another needle from beyond the end gives -1. The
// single-character and two-or-three-character searches return the lowest index, not the first
// argument that occurs: firstIndexOf(0, 'd', 'b') is 1.
TEST(StringTest, Searching) {
    // The length is given explicitly and leaves out the literal's terminator, so searching for a
    // zero byte finds nothing here; in "ab\0" with length 3 the zero byte belongs to the text and
    // is found at 2.
    const StringDsc abcde("abcde", 5);
    struct {
        const char* name;
        std::function<int()> search;
        int expected;
    } rows[] = {
        {"empty from beyond", [&] { return abcde.indexOf(CString(""), 7); }, 5},
        {"empty from before", [&] { return abcde.indexOf(CString(""), -3); }, 0},
        {"empty inside", [&] { return abcde.indexOf(CString(""), 2); }, 2},
        {"text", [&] { return abcde.indexOf(CString("cd")); }, 2},
        {"text before from", [&] { return abcde.indexOf(CString("cd"), 3); }, -1},
        {"text at the end", [&] { return abcde.indexOf(CString("e"), 4); }, 4},
        {"longer than text", [&] { return abcde.indexOf(CString("abcdef")); }, -1},
        {"longer than the rest", [&] { return abcde.indexOf(CString("de"), 4); }, -1},
        {"one byte at the start", [&] { return abcde.indexOf(CString("a")); }, 0},
        {"one byte at the end", [&] { return abcde.indexOf(CString("e")); }, 4},
        {"one byte absent", [&] { return abcde.indexOf(CString("x")); }, -1},
        {"one byte before from", [&] { return abcde.indexOf(CString("b"), 2); }, -1},
        {"one byte from before", [&] { return abcde.indexOf(CString("b"), -4); }, 1},
        {"one zero byte", [] { return StringDsc("ab\0", 3).indexOf(StringDsc("\0", 1)); }, 2},
        {"one zero byte absent", [&] { return abcde.indexOf(StringDsc("\0", 1)); }, -1},
        {"needle at the start", [&] { return abcde.indexOf(CString("ab")); }, 0},
        {"needle at the end", [&] { return abcde.indexOf(CString("cde")); }, 2},
        {"needle absent", [&] { return abcde.indexOf(CString("ce")); }, -1},
        {"from beyond", [&] { return abcde.indexOf(CString("a"), 5); }, -1},
        {"overlapping", [] { return CString("aaab").indexOf(CString("aab"), 0); }, 1},
        {"after a false start", [] { return CString("abcabd").indexOf(CString("abd"), -2); }, 3},
        {"ignoring case", [] { return CString("xAbCd").indexOfIgnoreCase(CString("aBc")); }, 1},
        {"ignoring case, no room", [] { return CString("xAbC").indexOfIgnoreCase(CString("cd")); }, -1},
        {"ignoring case, empty", [&] { return abcde.indexOfIgnoreCase(CString(""), 9); }, 5},
        {"ignoring case, from", [] { return CString("abAB").indexOfIgnoreCase(CString("AB"), 1); }, 2},
        {"ignoring case, NUL inside",
         [] { return StringDsc("a\0b", 3).indexOfIgnoreCase(StringDsc("A\0C", 3)); }, -1},
        {"character either case", [] { return CString("xyYy").indexOfIgnoreCase('y'); }, 1},
        {"character upper first", [] { return CString("xYyy").indexOfIgnoreCase('y'); }, 1},
        {"character from", [] { return CString("xYyy").indexOfIgnoreCase('Y', 2); }, 2},
        {"character missing", [] { return CString("xYyy").indexOfIgnoreCase('z'); }, -1},
        {"non-letter", [] { return CString("a-b").indexOfIgnoreCase('-'); }, 1},
        {"two, second first", [&] { return abcde.firstIndexOf(0, 'd', 'b'); }, 1},
        {"two, first only", [&] { return abcde.firstIndexOf(0, 'd', 'x'); }, 3},
        {"two, second only", [&] { return abcde.firstIndexOf(0, 'x', 'e'); }, 4},
        {"two, none after from", [&] { return abcde.firstIndexOf(2, 'a', 'b'); }, -1},
        {"three", [&] { return abcde.firstIndexOf(0, 'x', 'e', 'c'); }, 2},
        {"three, first", [&] { return abcde.firstIndexOf(-4, 'a', 'e', 'c'); }, 0},
        {"three, none", [&] { return abcde.firstIndexOf(1, 'a', 'x', 'y'); }, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.search(), row.expected);
    }
}

TEST(StringTest, Comparing) {
    struct {
        StringDsc text;
        StringDsc piece;
        // The expected results for the two fields above, in the order of the calls below. The last
        // row differs only after a zero byte, so a comparison that stopped there would wrongly
        // report a match without case.
        bool startsWith, startsWithIgnoreCase, endsWith, endsWithIgnoreCase;
    } rows[] = {
        {CString("Hello"), CString("He"), true, true, false, false},
        {CString("Hello"), CString("hE"), false, true, false, false},
        {CString("Hello"), CString("LO"), false, false, false, true},
        {CString("Hello"), CString("llo"), false, false, true, true},
        {CString("Hello"), CString(""), true, true, true, true},
        {CString("Hello"), CString("Hello!"), false, false, false, false},
        {CString(""), CString(""), true, true, true, true},
        {StringDsc("a\0x", 3), StringDsc("A\0y", 3), false, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(text(row.text) + " / " + text(row.piece));
        EXPECT_EQ(row.text.startsWith(row.piece), row.startsWith);
        EXPECT_EQ(row.text.startsWithIgnoreCase(row.piece), row.startsWithIgnoreCase);
        EXPECT_EQ(row.text.endsWith(row.piece), row.endsWith);
        EXPECT_EQ(row.text.endsWithIgnoreCase(row.piece), row.endsWithIgnoreCase);
    }
    EXPECT_TRUE(CString("Content-Type").equalsIgnoreCase("content-TYPE"));
    EXPECT_FALSE(CString("Content-Type").equalsIgnoreCase("content-typ"));
    // The length decides, not the terminator: this view holds just "a", although "b" follows in
    // memory.
    EXPECT_FALSE(StringDsc("ab", 1).equalsIgnoreCase("ab"));
    EXPECT_TRUE(CString("").equalsIgnoreCase(""));

    // A negative length is refused on either side, as the text and as the piece. Even endsWith("")
    // throws, though an empty piece matches a valid text.
    const StringDsc negative("abc", -1);
    const std::string outOfBounds = "String index out of bounds";
    EXPECT_EQ(thrownText<StringIndexOutOfBoundsException>([&] { CString("abc").startsWith(negative); }),
              outOfBounds);
    EXPECT_EQ(thrownText<StringIndexOutOfBoundsException>([&] { negative.endsWith(CString("")); }),
              outOfBounds);
    EXPECT_EQ(thrownText<StringIndexOutOfBoundsException>([&] { negative.indexOf(CString("a")); }),
              outOfBounds);
    EXPECT_EQ(thrownText<StringIndexOutOfBoundsException>([&] { negative.firstIndexOf(0, 'a', 'b'); }),
              outOfBounds);

    EXPECT_TRUE(CString("abc") == StringDsc("abcd", 3));
    EXPECT_TRUE(String("abc") == "abc");
    EXPECT_FALSE(CString("abc") == "ab");
    // When one text is a prefix of the other, the shorter one sorts first.
    EXPECT_TRUE(CString("ab") < CString("abc"));
    EXPECT_TRUE(CString("abc") < CString("abd"));
    EXPECT_TRUE(CString("\x80") > CString("a")); // bytes compare unsigned
    // Two empty texts are equal by content, whatever their pointers are.
    EXPECT_EQ(CString("") <=> StringDsc(), std::strong_ordering::equal);
}

// The row "eight by" plus two bytes has its first non-ASCII byte after exactly eight plain ones,
// so a check working in steps of eight must also look at the remainder. 0x7F is the highest byte
// that still counts as ASCII.
TEST(StringTest, TrimAndAscii) {
    struct {
        StringDsc input;
        const char* trimmed;
        bool ascii;
    } rows[] = {
        {CString("   "), "", true},
        {CString(""), "", true},
        {CString(" \t a b \r\n"), "a b", true},
        {CString("x"), "x", true},
        {CString("\x7f long ascii text"), "\x7f long ascii text", true},
        {CString("eight by\xc3\xa9"), "eight by\xc3\xa9", false},
        {CString("\xff"), "\xff", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(text(row.input));
        // The result is a view with its own pointer and length, so it must not outlive the text it
        // was taken from.
        StringDsc trimmed = row.input.trim();
        EXPECT_EQ(text(trimmed), row.trimmed);
        EXPECT_GE(trimmed.pointer, row.input.pointer);
        EXPECT_EQ(row.input.isAscii(), row.ascii);
    }
}

TEST(StringTest, CaseCopies) {
    const String mixed("hello World 9");
    EXPECT_EQ(text(mixed.toLowerCase()), "hello world 9");
    EXPECT_EQ(text(mixed.toUpperCase()), "HELLO WORLD 9");
    EXPECT_EQ(text(mixed.ucfirst()), "Hello World 9");
    EXPECT_EQ(text(mixed), "hello World 9");
    String empty;
    // There is no first character to change, and the empty copies must stay empty; toUpperCase
    // takes no block for one.
    EXPECT_EQ(empty.ucfirst().length, 0);
    EXPECT_EQ(empty.toUpperCase().allocSize, 0u);
}

// The sizes a block may have: the fixed classes, without 512, or a positive multiple of 8192. Zero
// is excluded explicitly because it would pass the remainder test.
bool isSizeClass(uint64_t size) {
    return size == 16 || size == 32 || size == 64 || size == 128 || size == 256 || size == 1024 ||
           (size > 0 && size % 8192 == 0);
}

// Random edits of String and of a std::string that follows the rules of each
// editor; the texts must agree after every step.
TEST(StringTest, EditsAgreeWithStdString) {
    // Fixed seeds make mt19937 repeat the same edits in each run, and the trace names the seed, so
    // a failing step can be reached again.
    for (unsigned seed : {3u, 17u, 99u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Both ends are included: pick(-2, 8) takes one of 11 values.
        auto pick = [&](int low, int high) { return low + static_cast<int>(random() % (high - low + 1)); };
        std::string pieces(3000, ' ');
        for (char& c : pieces)
            c = static_cast<char>('a' + random() % 26);
        String s;
        std::string model;
        for (int step = 0; step < 20000; step++) {
            int length = static_cast<int>(model.size());
            // Reaches three places before the text and three beyond it, so the clamping and the
            // refusals are met as well as the ordinary edits.
            int position = pick(-3, length + 3);
            int count = pick(-2, 8);
            // About one piece in fifty is long, which pushes the text through the larger classes
            // into the 8 KiB steps; the others are short or empty.
            int pieceLength = random() % 50 == 0 ? pick(500, 2000) : pick(0, 12);
            // The offset is at most 900 and the length at most 2000, so the piece ends by 2900,
            // inside the 3000 letters.
            StringDsc piece(pieces.data() + pick(0, 900), pieceLength);
            std::string pieceText = text(piece);
            int clamped = std::clamp(position, 0, length);
            switch (random() % 9) {
            case 0:
                s.append(piece);
                model += pieceText;
                break;
            case 1:
                s.Delete(count, position);
                // The model needs the guard because std::string::erase throws for a position
                // beyond the end, where Delete does nothing. A count that is too large is cut by
                // both.
                if (count > 0 && std::max(position, 0) < length)
                    model.erase(std::max(position, 0), count);
                break;
            case 2:
                s.Pad(count, '#', position);
                if (count > 0)
                    model.insert(clamped, count, '#');
                break;
            case 3:
                s.Insert(piece, position);
                model.insert(clamped, pieceText);
                break;
            case 4:
                s.Replace(count, position, piece);
                // The end itself is allowed here, unlike in Delete, because Replace appends there;
                // a count of 0 inserts.
                if (std::max(position, 0) <= length && count >= 0)
                    model.replace(std::max(position, 0), count, pieceText);
                break;
            case 5: {
                int end = position + count;
                // An end beyond the length is absent from this condition because it is cut and not
                // refused. A negative count puts the end before the start and throws.
                if (count < 0 || position < 0 || position > length) {
                    EXPECT_THROW(s.replace(position, end, piece), StringIndexOutOfBoundsException);
                } else {
                    s.replace(position, end, piece);
                    model.replace(position, std::min(end, length) - position, pieceText);
                }
                break;
            }
            case 6:
                if (length > 0) { // a part of its own text, through the checked editor
                    int start = pick(0, length - 1);
                    int size = pick(0, length - start);
                    // The part is copied before the edit, since afterwards the same positions in
                    // the model hold other text.
                    std::string own = model.substr(start, size);
                    s.replace(clamped, clamped, StringDsc(s.pointer + start, size));
                    model.insert(clamped, own);
                }
                break;
            case 7:
                if (length > 0) {
                    int start = pick(0, length);
                    // Assigns a suffix of its own text, down to the empty one when start equals
                    // the length; the bytes move within their block.
                    s = StringDsc(s.pointer + start, length - start);
                    model.erase(0, start);
                }
                break;
            case 8:
                // Shortens long texts whenever this case comes up and short ones a quarter of the
                // time, which keeps the text from growing without end. The clamped value is at
                // most the current length, so the assertion on allocSize is not reached.
                if (length > 200 || random() % 4 == 0) {
                    s.SetLength(clamped);
                    model.resize(s.allocSize ? clamped : 0);
                }
                break;
            }
            ASSERT_EQ(text(s), model) << "step " << step;
            ASSERT_EQ(s.pointer[s.length], '\0');
            // A string that has not needed a block yet has size 0, which is no size class.
            if (s.allocSize) {
                ASSERT_TRUE(isSizeClass(s.allocSize)) << s.allocSize;
            }
        }
    }
}

// The overwritten byte is noticed when the string is destroyed at the inner closing brace and its
// block is freed. No byte of the signature 0xABCDDCAB is zero, so clearing one is enough to change
// it. EXPECT_EXIT runs the block in a child process, so the abort does not end the other tests.
TEST(StringDeathTest, FreeingACorruptBlockEndsTheProcess) {
    // The position in the expected message is written out, while assertionText looks its own up in
    // the source. It has to be adjusted when the assertion moves within the heap's source.
    EXPECT_EXIT(
        {
            String s("doomed");
            s.wpointer()[-4] = 0; // the heap's signature, just before the text
        },
        testing::KilledBySignal(SIGABRT),
        "\\*\\*\\* Fatal exception:\n\\*\\*\\* `region->signature == 0xABCDDCAB' false at "
        "src/lang/MemoryHeap:179\n");
}

} // namespace
