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
