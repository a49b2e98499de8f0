// File::deleteTree on a tree with a file system mounted inside it, in the sandbox's private mounts.
#include "io/File.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "FileTestSupport.h"
#include "Sandbox.h"
#include "lang/Throwable.h"
#include "lib/IOException.h"

// The walk stops at the mount: the directory is refused, named, with EXDEV, and nothing on the mounted
// file system is touched.
TEST(DeleteTreeSandboxTest, AMountInsideTheTreeIsLeftUntouched) {
    SANDBOX_OR_SKIP();
    Sandbox::reset();
    const std::string top = "/run/tree";
    const std::string mountPoint = top + "/mnt";
    ASSERT_EQ(::mkdir(top.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(mountPoint.c_str(), 0700), 0);
    ASSERT_EQ(::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k"), 0);
    ASSERT_TRUE(writeFile(mountPoint + "/inside", "kept", 0600));
    ASSERT_EQ(::mkdir((mountPoint + "/below").c_str(), 0700), 0);

    Thrown thrown = thrownBy([&] { Ptr<File>(new File(CString(top.c_str())))->deleteTree(); });
    EXPECT_EQ(thrown,
              (Thrown{"IOException", "Error removing directory " + mountPoint + ", status = EXDEV", EXDEV}));
    EXPECT_TRUE(pathExists(mountPoint + "/inside"));
    EXPECT_TRUE(pathExists(mountPoint + "/below"));

    ASSERT_EQ(::umount(mountPoint.c_str()), 0);
    Ptr<File>(new File(CString(top.c_str())))->deleteTree();
    EXPECT_FALSE(pathExists(top));
}

// A directory of the same file system bound onto a directory of the tree has the tree's device: the
// walk stops at the mount point all the same, and the bind's source, outside the tree, keeps everything.
TEST(DeleteTreeSandboxTest, ABindMountInsideTheTreeIsLeftUntouchedWithItsSource) {
    SANDBOX_OR_SKIP();
    Sandbox::reset();
    const std::string source = "/run/precious";
    const std::string top = "/run/tree";
    const std::string mountPoint = top + "/a/bound";
    for (const std::string& directory : {source, source + "/below", top, top + "/a", mountPoint})
        ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0) << directory;
    ASSERT_TRUE(writeFile(source + "/inside", "kept", 0600));
    ASSERT_TRUE(writeFile(source + "/below/deeper", "kept", 0600));
    ASSERT_EQ(::mount(source.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr), 0);

    Thrown thrown = thrownBy([&] { Ptr<File>(new File(CString(top.c_str())))->deleteTree(); });
    EXPECT_EQ(thrown,
              (Thrown{"IOException", "Error removing directory " + mountPoint + ", status = EXDEV", EXDEV}));
    for (const std::string& kept : {source + "/inside", source + "/below/deeper", mountPoint + "/inside"})
        EXPECT_TRUE(pathExists(kept)) << kept;

    ASSERT_EQ(::umount(mountPoint.c_str()), 0);
    Ptr<File>(new File(CString(top.c_str())))->deleteTree();
    EXPECT_FALSE(pathExists(top));
    EXPECT_TRUE(pathExists(source + "/below/deeper"));
}

// The top itself may be a mount point: what is mounted there is the tree, and it is emptied. Only the
// mount point itself cannot go while it is mounted on.
TEST(DeleteTreeSandboxTest, ATreeWhoseTopIsAMountPointIsEmptied) {
    SANDBOX_OR_SKIP();
    Sandbox::reset();
    const std::string source = "/run/source";
    const std::string top = "/run/top";
    for (const std::string& directory : {source, source + "/below", top})
        ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0) << directory;
    ASSERT_TRUE(writeFile(source + "/below/file", "gone", 0600));
    ASSERT_EQ(::mount(source.c_str(), top.c_str(), nullptr, MS_BIND, nullptr), 0);

    Thrown thrown = thrownBy([&] { Ptr<File>(new File(CString(top.c_str())))->deleteTree(); });
    EXPECT_EQ(thrown, (Thrown{"IOException", "Error removing directory " + top + ", status = EBUSY", EBUSY}));
    EXPECT_FALSE(pathExists(source + "/below"));
    ASSERT_EQ(::umount(top.c_str()), 0);
}
