/*
 * Checks how getRotatedFile names the generations of a file and how rotateFiles moves them on a
 * real file system. A rotation test writes a Listing into a scratch directory, rotates x.log and
 * compares the whole directory with a second Listing, so a stray or lost file shows up as well as
 * wrong contents. The failure tests first compare what thrownBy caught, then the listing, which
 * fixes how far the rotation got before it stopped.
 */
#include "io/RotatedFile.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "FileTestSupport.h"
#include "io/File.h"
#include "lang/Throwable.h"

namespace {

// Names in the scratch directory with their contents; a directory shows as "<dir>".
using Listing = std::map<std::string, std::string>;

// A scratch directory with the helpers that fill it and read it back.
class Directory {
public:
    std::string path(const std::string& name) const { return _scratch / name; }
    Ptr<File> file(const std::string& name) const { return new File(CString(path(name).c_str())); }

    // Returns void because ASSERT_EQ leaves the function with a plain return. A failed mkdir
    // therefore ends this helper, not the test that called it.
    void create(const Listing& files) const {
        for (const auto& [name, contents] : files) {
            if (contents == "<dir>") {
                ASSERT_EQ(0, ::mkdir(path(name).c_str(), 0700));
                // The file inside keeps the directory from being empty, so removing it fails with
                // ENOTEMPTY. listing() does not descend and shows just "<dir>".
                writeFile(path(name + "/inside"), "");
            } else {
                writeFile(path(name), contents);
            }
        }
    }

    // Read with the system's own calls, so that the listing does not rest on File.
    Listing listing() const {
        Listing result;
        DIR* directory = opendir(_scratch.path().c_str());
        while (dirent* entry = readdir(directory)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat status;
            // lstat describes the entry itself, so a symbolic link to a directory would not be
            // listed as "<dir>".
            EXPECT_EQ(0, ::lstat(path(name).c_str(), &status));
            if (S_ISDIR(status.st_mode)) {
                result[name] = "<dir>";
                continue;
            }
            std::ifstream in(path(name));
            std::stringstream contents;
            // Inserting an empty file sets failbit on the stream, but str() still gives the empty
            // string that the listing needs.
            contents << in.rdbuf();
            result[name] = contents.str();
        }
        closedir(directory);
        return result;
    }

    const std::string& where() const { return _scratch.path(); }

private:
    ScratchDirectory _scratch;
};

class RotatedFileTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return _directory.path(name); }
    Ptr<File> file(const std::string& name) const { return _directory.file(name); }
    void create(const Listing& files) const { _directory.create(files); }
    Listing listing() const { return _directory.listing(); }

    // The framework builds a new fixture for each test, so files created in one test do not reach
    // the next.
    Directory _directory;
};

TEST(RotatedFileNameTest, GenerationsAreNamedBesideTheFile) {
    // The suffix goes on the path as File holds it: in the last row "log/old/../x.log" has already
    // become "log/x.log" before ".1" is added.
    const struct {
        const char* path;
        int n;
        const char* expected;
    } rows[] = {
        {"/var/log/x.log", 3, "/var/log/x.log.3"},
        {"/var/log/x.log", 1, "/var/log/x.log.1"},
        {"/var/log/x.log", 12, "/var/log/x.log.12"},
        {"/var/log/x.log", 2147483647, "/var/log/x.log.2147483647"},
        {"x.log", 1, "x.log.1"},
        {"/x.log", 2, "/x.log.2"},
        {"log/x", 4, "log/x.4"},
        {"log/old/../x.log", 1, "log/x.log.1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " " + std::to_string(row.n));
        Ptr<File> rotated = getRotatedFile(new File(CString(row.path)), row.n);
        EXPECT_EQ(std::string(row.expected), rotated->getPath().pointer);
    }
}

TEST(RotatedFileNameTest, GenerationZeroAndBelowIsTheFileItself) {
    Ptr<File> file = new File(CString("/var/log/x.log"));
    // The last value is INT_MIN. It is written as a subtraction because 2147483648 does not fit an
    // int, and its negation would have a wider type.
    for (int n : {0, -1, -2147483647 - 1}) {
        SCOPED_TRACE(n);
        // Compares pointers: the very same File object comes back, not an equal copy.
        EXPECT_EQ(file.get(), getRotatedFile(file, n).get());
    }
}

TEST(RotatedFileRotationTest, RotationMovesEveryGenerationOneUp) {
    // The count n includes the file itself, so n = 3 leaves x.log.2 as the oldest generation. In
    // the full set x.log.2 is deleted, x.log.1 becomes x.log.2 and x.log becomes x.log.1. A
    // missing generation is passed over and the gap moves up with the others. Counts of 1 and
    // below change nothing.
    const struct {
        const char* description;
        Listing before;
        int n;
        Listing after;
    } rows[] = {
        {"full set",
         {{"x.log", "0"}, {"x.log.1", "1"}, {"x.log.2", "2"}},
         3,
         {{"x.log.1", "0"}, {"x.log.2", "1"}}},
        {"only the file", {{"x.log", "0"}}, 3, {{"x.log.1", "0"}}},
        {"gap at 1 stays",
         {{"x.log", "0"}, {"x.log.2", "2"}, {"x.log.3", "3"}},
         4,
         {{"x.log.1", "0"}, {"x.log.3", "2"}}},
        {"two generations", {{"x.log", "0"}, {"x.log.1", "1"}}, 2, {{"x.log.1", "0"}}},
        {"older than kept are left alone",
         {{"x.log", "0"}, {"x.log.1", "1"}, {"x.log.5", "5"}, {"y.log", "y"}, {"x.log.1.1", "11"}},
         3,
         {{"x.log.1", "0"}, {"x.log.2", "1"}, {"x.log.5", "5"}, {"y.log", "y"}, {"x.log.1.1", "11"}}},
        {"a directory generation moves too",
         {{"x.log", "0"}, {"x.log.1", "<dir>"}},
         3,
         {{"x.log.1", "0"}, {"x.log.2", "<dir>"}}},
        {"one generation", {{"x.log", "0"}, {"x.log.1", "1"}}, 1, {{"x.log", "0"}, {"x.log.1", "1"}}},
        {"no generation", {{"x.log", "0"}, {"x.log.1", "1"}}, 0, {{"x.log", "0"}, {"x.log.1", "1"}}},
        {"negative count", {{"x.log", "0"}}, -3, {{"x.log", "0"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        // A new directory for each row keeps the leftovers of one rotation out of the next
        // listing.
        Directory directory;
        directory.create(row.before);
        rotateFiles(directory.file("x.log"), row.n);
        EXPECT_EQ(row.after, directory.listing());
    }
}

TEST_F(RotatedFileTest, RotationOfAMissingFileFailsAtTheLastStepWithTheMovesDone) {
    // With n = 3 the old x.log.2 is deleted and x.log.1 takes its name before the rename of x.log
    // fails. Those steps are not undone, so "1" is left under x.log.2.
    create({{"x.log.1", "1"}, {"x.log.2", "2"}});
    const Thrown expected{
        "FileNotFoundException",
        "Error renaming file " + path("x.log") + " to " + path("x.log.1") + ", status = ENOENT", 2};
    EXPECT_EQ(expected, thrownBy([&] { rotateFiles(file("x.log"), 3); }));
    EXPECT_EQ((Listing{{"x.log.2", "1"}}), listing());
}

TEST_F(RotatedFileTest, AFailingDeleteEndsTheRotationBeforeAnyMove) {
    // The oldest generation is deleted first. As x.log.2 is a directory with a file in it, that
    // step fails while x.log and x.log.1 still have their names.
    create({{"x.log", "0"}, {"x.log.1", "1"}, {"x.log.2", "<dir>"}});
    const Thrown expected{"IOException",
                          "Error removing directory " + path("x.log.2") + ", status = ENOTEMPTY", 39};
    EXPECT_EQ(expected, thrownBy([&] { rotateFiles(file("x.log"), 3); }));
    EXPECT_EQ((Listing{{"x.log", "0"}, {"x.log.1", "1"}, {"x.log.2", "<dir>"}}), listing());
}

TEST_F(RotatedFileTest, ARotatedNameWithoutDirectoryLiesInTheWorkingDirectory) {
    create({{"x.log", "0"}, {"x.log.1", "1"}});
    // The working directory belongs to the whole process. It is restored before the comparison, or
    // later tests in this process would start in the scratch directory.
    char saved[4096];
    ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
    ASSERT_EQ(0, chdir(_directory.where().c_str()));
    rotateFiles(new File(CString("x.log")), 3);
    ASSERT_EQ(0, chdir(saved));
    EXPECT_EQ((Listing{{"x.log.1", "0"}, {"x.log.2", "1"}}), listing());
}

TEST(RotatedFileNameTest, ANullFileIsACallersError) {
    // With a valid file the counts 1 and 3 lead to real work, so the null pointer is not hidden
    // behind the shortcut for low counts.
    EXPECT_THROW(getRotatedFile(Ptr<File>(), 1), AssertionError);
    EXPECT_THROW(rotateFiles(Ptr<File>(), 3), AssertionError);
}

} // namespace
