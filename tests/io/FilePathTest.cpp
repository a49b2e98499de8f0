/*
 * Checks how File treats a path as text (normalising, splitting, hashing, ordering and validating
 * it) and then how File::Id ties a path to a file on disk. Most tests walk a table of rows: fileOf
 * builds a File from the row, and text or pathOf turns the answer back into a std::string for the
 * comparison. The rows after the first test depend on its rules, because the constructor
 * normalises what it is given. The Id tests ask the system about real paths such as / and /proc.
 */
#include "io/File.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "lang/Throwable.h"
#include "lib/IOException.h"

namespace {

std::string text(const StringDsc& s) {
    // Takes the length from the descriptor instead of searching for a terminating zero, so just
    // the bytes that s covers are copied.
    return std::string(s.pointer, s.length);
}

std::string pathOf(const Ptr<File>& file) {
    // Keeps a missing File apart from a File with the empty path, which gives an empty string.
    return file.get() ? text(file->getPath()) : "(null)";
}

Ptr<File> fileOf(const std::string& path) {
    return Ptr<File>(new File(StringDsc(path.data(), static_cast<int>(path.size()))));
}

TEST(FilePathTest, NormalisationRebuildsThePathFromItsComponents) {
    // A ".." removes the name written directly before it, but does not reach back to an earlier
    // one: in a/b/../.. the first cancels b and the second stays, giving a/.. as the result. In
    // a/./.. the "." stands between them, so a is kept as well. A leading ".." vanishes after the
    // root and stays in a relative path. A single "." survives, as in "./", while "./." becomes
    // empty.
    struct {
        const char* text;
        const char* path;
    } rows[] = {
        {"", ""},
        {"/", "/"},
        {"//", "/"},
        {"///usr", "/usr"},
        {"//usr//local/", "/usr/local"},
        {"./bin/./x", "bin/x"},
        {"a/../b", "b"},
        {"../x", "../x"},
        {"../..", "../.."},
        {"/../x", "/x"},
        {"/../../x/..", "/"},
        {"a/b/../..", "a/.."},
        {"a/..", ""},
        {"a/../..", ".."},
        {"..", ".."},
        {".", "."},
        {"./", "."},
        {"/.", "/."},
        {"/./", "/."},
        {"./.", ""},
        {"/./.", "/"},
        {"a/./..", "a/.."},
        {"a/b/c", "a/b/c"},
        {"a//b///c//", "a/b/c"},
        {"/usr/sbin/../lib", "/usr/lib"},
        {"...", "..."},
        {"a/.../..", "a"},
        {".hidden/x", ".hidden/x"},
        {"..a/..", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(text(File::normalize(CString(row.text))), row.path);
        // The constructor has to agree with the static function on every row.
        EXPECT_EQ(pathOf(fileOf(row.text)), row.path);
    }
}

TEST(FilePathTest, ParentAndChild) {
    // A path without a parent gives a null pointer, not an empty File. The split works on the
    // normalised path: ./rozadezod has become rozadezod and has no parent, and a/b/../.. has
    // become a/.. with the parent a.
    struct {
        const char* path;
        const char* parent;
    } rows[] = {
        {"/usr/sbin/rozadezod", "/usr/sbin"},
        {"rozadezod", "(null)"},
        {"./rozadezod", "(null)"},
        {"/", "(null)"},
        {"", "(null)"},
        {"/rozadezod", "/"},
        {"/a/b", "/a"},
        {"a/b", "a"},
        {"a/b/../..", "a"},
        {"/.", "/"},
        {"../x", ".."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(pathOf(fileOf(row.path)->getParentFile()), row.parent);
    }

    Ptr<File> parent = fileOf("/usr/sbin/rozadezod")->getParentFile();
    EXPECT_EQ(pathOf(parent->newChild("ruvud")), "/usr/sbin/ruvud");
    // The joined path is normalised as a whole, so the child's ".." cancels sbin from the parent.
    EXPECT_EQ(pathOf(Ptr<File>(new File(Ptr<const File>(parent), CString("../lib/")))), "/usr/lib");
    EXPECT_EQ(pathOf(fileOf("")->newChild("x")), "x");
    EXPECT_EQ(pathOf(Ptr<File>(new File(Ptr<const File>(), CString("a/./b/")))), "a/b");
    // An empty parent puts no separator in front of the child: "x" stays relative, and "/x" is
    // absolute through its own slash.
    EXPECT_EQ(pathOf(fileOf("")->newChild("/x")), "/x");
    EXPECT_EQ(pathOf(fileOf("/")->newChild("etc")), "/etc");
    EXPECT_EQ(pathOf(fileOf("a")->newChild("")), "a");
    EXPECT_EQ(pathOf(fileOf("a")->newChild("..")), "");
}

TEST(FilePathTest, NameAndExtension) {
    // The extension runs from the last dot of the name and includes that dot, so .profile is all
    // extension and ".." splits into "." and ".". Dots in the directory part, as in dir.d/file, do
    // not count. In each row the last two columns joined together give the name.
    struct {
        const char* path;
        const char* name;
        const char* extension;
        const char* withoutExtension;
    } rows[] = {
        {"archive.tar.gz", "archive.tar.gz", ".gz", "archive.tar"},
        {"README", "README", "", "README"},
        {"/home/u/.profile", ".profile", ".profile", ""},
        {"/usr/sbin/rozadezod", "rozadezod", "", "rozadezod"},
        {"dir.d/file", "file", "", "file"},
        {"dir.d/file.", "file.", ".", "file"},
        {"/", "", "", ""},
        {"", "", "", ""},
        {"..", "..", ".", "."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        Ptr<File> file = fileOf(row.path);
        EXPECT_EQ(text(file->getName()), row.name);
        EXPECT_EQ(text(file->getExtension()), row.extension);
        EXPECT_EQ(text(file->getNameWithoutExtension()), row.withoutExtension);
    }
}

TEST(FilePathTest, AbsoluteAndWildcard) {
    // A "[" that opens a set makes a wildcard, as in x[12], but a "]" without one, as in a]b, does
    // not.
    struct {
        const char* path;
        bool absolute;
        bool wildcard;
    } rows[] = {
        {"/usr", true, false},       {"usr", false, false},  {"", false, false},    {"*.log", false, true},
        {"/var/log/a?", true, true}, {"x[12]", false, true}, {"a]b", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        Ptr<File> file = fileOf(row.path);
        EXPECT_EQ(file->isAbsolute(), row.absolute);
        EXPECT_EQ(file->isWildcard(), row.wildcard);
        EXPECT_EQ(File::rootSepPosition(CString(row.path)), row.absolute ? 0 : -1);
        EXPECT_FALSE(File::isUnc(CString(row.path)));
        EXPECT_FALSE(File::hasDrive(CString(row.path)));
    }
    // Windows path forms are not recognised, even when the text has their shape.
    EXPECT_FALSE(File::isUnc(CString("//server/share")));
    EXPECT_FALSE(File::hasDrive(CString("c:/x")));
    EXPECT_EQ(File::separatorChar, '/');
    EXPECT_EQ(text(File::separator), "/");
}

TEST(FilePathTest, HashCodeIgnoresCaseAndEqualsDoesNot) {
    // Each step multiplies the hash by 5 and adds the next byte, with capitals folded to small
    // letters: "ab" and "AB" both give 97 * 5 + 98 = 583.
    struct {
        const char* path;
        int hash;
    } rows[] = {
        {"", 0},
        {"a", 97},
        {"ab", 97 * 5 + 98},
        {"AB", 97 * 5 + 98},
        // Thirty bytes wrap around 32 bits.
        {"/var/log/rozadezod/current.log", static_cast<int>(0x3941CAA4u)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(fileOf(row.path)->hashCode(), row.hash);
    }

    Ptr<File> upper = fileOf("/A");
    Ptr<File> lower = fileOf("/a");
    EXPECT_EQ(upper->hashCode(), lower->hashCode());
    // Equal hashes do not mean equal paths: /A and /a collide, and equals still has to tell them
    // apart.
    EXPECT_FALSE(upper->equals(Ptr<Object>(lower)));
    EXPECT_TRUE(upper->equals(Ptr<Object>(fileOf("//A/"))));
    EXPECT_TRUE(upper->equals(Ptr<Object>(upper)));
    EXPECT_FALSE(upper->equals(Ptr<Object>()));
    EXPECT_FALSE(fileOf("/ab")->equals(Ptr<Object>(fileOf("/a"))));
    Ptr<File::Id> id = File::Id::get("/");
    // The id describes the same directory but is an object of another class, so it must not count
    // as equal.
    EXPECT_FALSE(fileOf("/")->equals(Ptr<Object>(id)));
}

TEST(FilePathTest, CompareToOrdersByUnsignedBytes) {
    // The first differing byte decides, with a result of just -1 or 1. If one path is the
    // beginning of the other, the result is the difference in length: "" against "abcd" gives 0 -
    // 4 = -4. The byte E9 is 233 and sorts after z, which is 122; read as a signed char it would
    // be negative and sort before it.
    struct {
        const char* left;
        const char* right;
        int result;
    } rows[] = {
        {"abc", "abd", -1},  {"abd", "abc", 1}, {"ab", "abc", -1}, {"abc", "ab", 1},
        {"abc", "abc", 0},   {"", "abcd", -4},  {"abcde", "a", 4}, {"a\xE9", "az", 1},
        {"az", "a\xE9", -1}, {"/A", "/a", -1},  {"x/y", "x", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.left) + " vs " + row.right);
        EXPECT_EQ(fileOf(row.left)->compareTo(fileOf(row.right)), row.result);
    }
}

TEST(FilePathTest, CheckValidRejectsControlCharacters) {
    // Bytes below 0x20 are refused, while 0x7F and the bytes of a UTF-8 letter pass. An empty
    // message marks a path that must be accepted.
    struct {
        std::string path;
        const char* message;
    } rows[] = {
        {"/var/log/ok.log", ""},
        {"caf\xC3\xA9", ""},
        {"a\tb", "Invalid file name \"a\tb\": invalid character U+0009"},
        {"/x\ny", "Invalid file name \"/x\ny\": invalid character U+000A"},
        {"\x1F", "Invalid file name \"\x1F\": invalid character U+001F"},
        {"del\x7F", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.path));
        try {
            fileOf(row.path)->checkValid(0);
            // Reached when checkValid did not throw; a row that expected an exception fails here
            // and shows the message it was waiting for.
            EXPECT_STREQ("", row.message);
        } catch (const InvalidFileNameException& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
    }
}

TEST(FilePathTest, IdNamesTheFileBehindThePath) {
    struct stat root;
    ASSERT_EQ(stat("/", &root), 0);
    Ptr<File::Id> id = fileOf("/")->getId();
    // The id's hash is the inode number xor the device number, each cut to its low 32 bits.
    EXPECT_EQ(id->hashCode(),
              static_cast<int>(static_cast<unsigned>(root.st_ino) ^ static_cast<unsigned>(root.st_dev)));
    // The root directory is its own parent, so /.. leads to the same inode.
    EXPECT_TRUE(id->equals(Ptr<Object>(File::Id::get("/.."))));
    EXPECT_FALSE(id->equals(Ptr<Object>(File::Id::get("/tmp"))));
    EXPECT_FALSE(id->equals(Ptr<Object>(fileOf("/"))));
    EXPECT_TRUE(id->equals(Ptr<Object>(id)));
    EXPECT_TRUE(id->isInSameFileSystemAs(File::Id::get("/..")));
    EXPECT_TRUE(fileOf("/")->isInSameFileSystemAs(Ptr<const File>(fileOf("/."))));
    // /proc is a file system of its own.
    EXPECT_FALSE(fileOf("/")->isInSameFileSystemAs(Ptr<const File>(fileOf("/proc"))));
}

TEST(FilePathTest, IdFailuresNameThePath) {
    try {
        File::Id::get("/nonexistent/rozadezod-test");
        ADD_FAILURE() << "no exception";
    } catch (const FileNotFoundException& e) {
        EXPECT_STREQ(e.what(), "Error obtaining id for file /nonexistent/rozadezod-test, status = ENOENT");
        EXPECT_EQ(e.getStatus(), Status(2));
    }
    try {
        // /proc/self/status is a regular file, so looking for a name below it fails with ENOTDIR
        // rather than ENOENT.
        fileOf("/proc/self/status/x")->getId();
        ADD_FAILURE() << "no exception";
    } catch (const FileNotFoundException& e) {
        ADD_FAILURE() << e.what();
    } catch (const IOException& e) {
        EXPECT_STREQ(e.what(), "Error obtaining id for file /proc/self/status/x, status = ENOTDIR");
    }
}

} // namespace
