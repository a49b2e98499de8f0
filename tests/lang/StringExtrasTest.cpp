/*
 * Checks two String functions: the hex dump of a memory range and the reading of a whole file into
 * a String. Dumps are compared with complete expected texts, spaces included. The file tests write
 * their input into a scratch directory, read it back through a File and compare bytes, the closing
 * zero byte or the exact exception.
 */
#include "lang/String.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "FileTestSupport.h"
#include "io/File.h"
#include "lang/Throwable.h"
#include "lib/IOException.h"

namespace {

std::string textOf(const StringDsc& s) {
    return std::string(s.pointer, s.length);
}

// Pads the hex column of a short row: it is 32 wide, so a row of n bytes needs 32 - 2n spaces.
std::string spaces(int count) {
    return std::string(count, ' ');
}

TEST(StringExtrasTest, DumpMemoryRows) {
    // A row holds up to 16 bytes: the padded hex column, a blank, the characters and a newline.
    // The character column is not padded. Bytes 0x20 to 0x7E are shown as they are and others as a
    // dot, so "AB\n" gives 6 digits, 26 spaces, a blank and "AB.".
    struct {
        const char* name;
        std::string bytes;
        std::string dump;
    } rows[] = {
        {"empty", "", ""},
        {"short row", "AB\n", "41420A" + spaces(26) + " AB.\n"},
        {"one byte", std::string(1, '\0'), "00" + spaces(30) + " .\n"},
        {"printable edges", std::string("\x00\x1F\x20\x7E\x7F\x80\xFF", 7),
         "001F207E7F80FF" + spaces(18) + " .. ~...\n"},
        {"full row", "0123456789abcdef", "30313233343536373839616263646566 0123456789abcdef\n"},
        {"one more than a row", "0123456789abcdefg",
         "30313233343536373839616263646566 0123456789abcdef\n67" + spaces(30) + " g\n"},
        {"two full rows", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345",
         "4142434445464748494A4B4C4D4E4F50 ABCDEFGHIJKLMNOP\n"
         "5152535455565758595A303132333435 QRSTUVWXYZ012345\n"},
        {"upper-case digits", "\xAB\xCD\xEF\x9A", "ABCDEF9A" + spaces(24) + " ....\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const StringDsc bytes(row.bytes.data(), static_cast<int>(row.bytes.size()));
        EXPECT_EQ(textOf(String::dumpMemory(bytes.pointer, bytes.length)), row.dump);
        EXPECT_EQ(textOf(String::dumpMemory(bytes)), row.dump);
    }
}

TEST(StringExtrasTest, DumpMemoryOfNothing) {
    const char bytes[] = "abc";
    EXPECT_EQ(String::dumpMemory(bytes, 0).length, 0);
    EXPECT_EQ(String::dumpMemory(bytes, -1).length, 0);
    // The smallest int, written as a difference because 2147483648 does not fit an int. Negating
    // such a length would overflow, and the null pointer must not be read.
    EXPECT_EQ(String::dumpMemory(nullptr, -2147483647 - 1).length, 0);
    EXPECT_EQ(String::dumpMemory(StringDsc(bytes, -3)).length, 0);
}

TEST(StringExtrasTest, DumpMemoryOfALongRange) {
    // 62 full rows and a last one of 8 bytes, each byte its offset's low 8 bits.
    std::string bytes;
    for (int i = 0; i < 1000; i++)
        bytes += static_cast<char>(i);
    const String dump = String::dumpMemory(bytes.data(), static_cast<int>(bytes.size()));
    // A full row takes 32 + 1 + 16 + 1 = 50 characters. The last one, with 8 bytes, takes 32 + 1 +
    // 8 + 1 = 42.
    ASSERT_EQ(dump.length, 62 * 50 + 42);
    EXPECT_EQ(dump.pointer[dump.length], 0);
    const std::string text = textOf(dump);
    EXPECT_EQ(text.substr(0, 50), "000102030405060708090A0B0C0D0E0F ................\n");
    EXPECT_EQ(text.substr(3 * 50, 50), "303132333435363738393A3B3C3D3E3F 0123456789:;<=>?\n");
    // The last row starts at offset 62 * 16 = 992, or 0x3E0, whose low byte is E0.
    EXPECT_EQ(text.substr(62 * 50), "E0E1E2E3E4E5E6E7" + spaces(16) + " ........\n");
}

class StringWithContentOfFileTest : public ::testing::Test {
protected:
    Ptr<File> file(const std::string& name) const { return new File(CString((_scratch / name).c_str())); }

    ScratchDirectory _scratch;
};

TEST_F(StringWithContentOfFileTest, Contents) {
    std::string large;
    // The period of 23 divides no power of two, so a block of such a size that is lost, repeated
    // or swapped would shift the pattern and be noticed.
    for (int i = 0; i < 300000; i++)
        large += static_cast<char>('a' + i % 23);
    // The binary content is built with an explicit length, which keeps its zero bytes; nothing may
    // end the text early or convert its line ending.
    struct {
        const char* name;
        std::string content;
    } rows[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"binary", std::string("zero\0bytes\xFF\r\n\0", 15)},
        {"large", large},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(_scratch / row.name, row.content);
        const String content = String::stringWithContentOfFile(file(row.name));
        EXPECT_EQ(textOf(content), row.content);
        EXPECT_EQ(content.pointer[content.length], 0);
    }
}

TEST_F(StringWithContentOfFileTest, Failures) {
    const std::string missing = _scratch / "missing";
    EXPECT_EQ(thrownBy([&] { String::stringWithContentOfFile(file("missing")); }),
              (Thrown{"FileNotFoundException",
                      "Error opening " + missing + ": file not found, status = ENOENT", 2}));

    // A sparse file one byte beyond the largest String.
    const std::string huge = _scratch / "huge";
    writeFile(huge, "");
    // Extending the file this way writes no data, so the test needs no 2 GB of disk. A String's
    // length is an int, hence the limit of 2147483647.
    ASSERT_EQ(truncate(huge.c_str(), 2147483648LL), 0);
    EXPECT_EQ(
        thrownBy([&] { String::stringWithContentOfFile(file("huge")); }),
        (Thrown{"IOException", "File too large for String::stringWithContentOfFile", StatusNoStatusCode}));

    try {
        String::stringWithContentOfFile(nullptr);
        ADD_FAILURE() << "a null file was read";
    } catch (const AssertionError& e) {
        // The text includes the assertion's position in its source, so moving that assertion means
        // changing this expectation.
        EXPECT_EQ(std::string(e.what()), "`!file.isNull()' false at src/lang/StringExtras:60");
    }
}

TEST_F(StringWithContentOfFileTest, UnreadableFile) {
    // Root may read a file whatever its mode, so the refusal can only be seen as another user, and
    // only root can switch to one.
    if (!runningAsRoot())
        GTEST_SKIP() << "needs root to become nobody";
    const std::string path = _scratch / "secret";
    writeFile(path, "secret");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    // The directory has to stay searchable for others; otherwise the refusal would come from it
    // and not from the file's own mode.
    ASSERT_EQ(chmod(_scratch.path().c_str(), 0755), 0);
    // The outcome is handed back as a string, "read" if the file could be opened after all, and
    // compared outside the call.
    const std::string result = runAsNobody([&] {
        try {
            String::stringWithContentOfFile(new File(CString(path.c_str())));
            return std::string("read");
        } catch (const IOException& e) {
            return std::string(e.what());
        }
    });
    EXPECT_EQ(result, "Error opening " + path + ", status = EACCES");
}

} // namespace
