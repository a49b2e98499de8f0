/*
 * Checks the record that FileInfo reads from the system by path and by descriptor, and what a
 * failed lookup throws. The tests make real files, directories and links in the fixture's scratch
 * directory and compare the record with what was set up. The fstat64 defined here stands between
 * the code under test and the kernel; the last test switches its flag on for one call and off
 * again, so the other tests get the kernel's answers.
 */
#include "io/FileInfo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <functional>

#include "FileTestSupport.h"
#include "lang/Throwable.h"
#include "lib/IOException.h"

namespace {

// When set, the status of an open descriptor fails with ENOENT, which the system never does.
std::atomic<bool> descriptorStatusFailsWithEnoent{false};

} // namespace

// Stands in for the system library's fstat64 in this test program, so that the impossible error can be
// produced; otherwise it asks the kernel directly.
extern "C" int fstat64(int descriptor, struct stat64* status) {
    if (descriptorStatusFailsWithEnoent) {
        errno = ENOENT;
        return -1;
    }
    // On failure syscall returns -1 and sets errno, just as fstat64 does, so real errors such as
    // EBADF for descriptor -1 reach the caller unchanged.
    return static_cast<int>(::syscall(SYS_fstat, descriptor, status));
}

namespace {

class FileInfoTest : public ::testing::Test {
protected:
    ScratchDirectory _scratch;
};

TEST_F(FileInfoTest, ReadsTheRecordByNameAndByDescriptor) {
    std::string path = _scratch / "file";
    writeFile(path, "12345");
    // utimes takes the access time first and the modification time second. The two differ, so a
    // record that mixed them up would fail the check for 1234567890.
    struct timeval times[2] = {{1000000000, 0}, {1234567890, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);

    FileInfo byName = FileInfo::getByName(CString(path.c_str()));
    int descriptor = ::open(path.c_str(), O_RDONLY);
    FileInfo byHandle = FileInfo::getByHandle(descriptor);
    ::close(descriptor);
    for (const FileInfo* info : {&byName, &byHandle}) {
        EXPECT_EQ(info->getEof(), 5);
        EXPECT_FALSE(info->isDirectory());
        EXPECT_EQ(info->getOwnerUid(), ::geteuid());
        EXPECT_EQ(info->getOwnerGid(), ::getegid());
        EXPECT_EQ(info->getLastModificationTime().getTimet(), 1234567890);
    }
    EXPECT_TRUE(byName.isSameFileAs(byHandle));
    EXPECT_TRUE(FileInfo::getByName(CString(_scratch.path().c_str())).isDirectory());
}

TEST_F(FileInfoTest, ComparesInodeAndDevice) {
    std::string first = _scratch / "first";
    std::string second = _scratch / "second";
    std::string link = _scratch / "link";
    writeFile(first, "");
    writeFile(second, "");
    ASSERT_EQ(::symlink(first.c_str(), link.c_str()), 0);
    FileInfo a = FileInfo::getByName(CString(first.c_str()));
    FileInfo b = FileInfo::getByName(CString(second.c_str()));
    FileInfo linked = FileInfo::getByName(CString(link.c_str())); // follows the link
    // /proc is a file system of its own, so the device number differs from that of the scratch
    // directory.
    FileInfo proc = FileInfo::getByName(CString("/proc/self"));
    EXPECT_TRUE(a.isSameFileAs(linked));
    EXPECT_FALSE(a.isSameFileAs(b));
    EXPECT_TRUE(a.inSameFileSystemAs(b));
    EXPECT_FALSE(a.inSameFileSystemAs(proc));
    EXPECT_FALSE(a.isSameFileAs(proc));
}

// By name the record is the link's target, and the flag tells that the name was a link; by descriptor
// only a descriptor of the link itself is one.
TEST_F(FileInfoTest, TellsALinkBesideTheRecordOfItsTarget) {
    std::string target = _scratch / "target";
    std::string link = _scratch / "link";
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    FileInfo linked = FileInfo::getByName(CString(link.c_str()));
    FileInfo direct = FileInfo::getByName(CString(target.c_str()));
    EXPECT_TRUE(linked.isSymbolicLink());
    EXPECT_TRUE(linked.isDirectory());
    EXPECT_TRUE(linked.isSameFileAs(direct));
    EXPECT_FALSE(direct.isSymbolicLink());

    // O_PATH together with O_NOFOLLOW opens the link itself; without O_PATH the open would fail
    // with ELOOP. The second open follows the link and yields the target directory.
    int linkItself = ::open(link.c_str(), O_PATH | O_NOFOLLOW);
    int followed = ::open(link.c_str(), O_RDONLY);
    ASSERT_GE(linkItself, 0);
    ASSERT_GE(followed, 0);
    EXPECT_TRUE(FileInfo::getByHandle(linkItself).isSymbolicLink());
    EXPECT_FALSE(FileInfo::getByHandle(followed).isSymbolicLink());
    ::close(linkItself);
    ::close(followed);
}

TEST_F(FileInfoTest, FailuresHaveTheirMessages) {
    std::string file = _scratch / "file";
    writeFile(file, "");
    std::string missing = _scratch / "missing";
    // The last number of a row is the errno. ENOENT (2) has an exception type of its own; a name
    // below a regular file gives ENOTDIR (20) and stays a plain IOException, as does EBADF (9),
    // whose text can name no file.
    struct {
        std::function<void()> call;
        Thrown expected;
    } rows[] = {
        {[&] { FileInfo::getByName(CString(missing.c_str())); },
         {"FileNotFoundException", "Error obtaining information on file " + missing + ", status = ENOENT",
          2}},
        {[&] { FileInfo::getByName(CString((file + "/x").c_str())); },
         {"IOException", "Error obtaining information on file " + file + "/x, status = ENOTDIR", 20}},
        {[] { FileInfo::getByHandle(-1); },
         {"IOException", "Error obtaining file information, status = EBADF", 9}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected.text);
        EXPECT_EQ(thrownBy(row.call), row.expected);
    }
}

TEST_F(FileInfoTest, AMissingFileBehindAnOpenDescriptorIsAnAssertionFailure) {
    // The destructor clears the flag while the exception leaves the try block, so later tests are
    // not affected.
    struct FailingStatus {
        FailingStatus() { descriptorStatusFailsWithEnoent = true; }
        ~FailingStatus() { descriptorStatusFailsWithEnoent = false; }
    };
    try {
        FailingStatus failing;
        // The number of the descriptor does not matter: the replaced fstat64 returns before it
        // looks at it.
        FileInfo::getByHandle(0);
        ADD_FAILURE() << "no AssertionError";
    } catch (const AssertionError& error) {
        // The text ends with the place of the assertion in the source, so a change that moves that
        // assertion needs a new number here.
        EXPECT_STREQ(error.what(), "`rc != StatusFileDoesNotExist' false at src/io/FileInfo:159");
    }
}

} // namespace
