// The descriptors that the library opens stay out of the programs its users start.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "io/BufferedFile.h"
#include "io/FileHandle.h"
#include "io/PipeSocket.h"

namespace {

// The descriptor numbers of process pid, sorted, without the one that reads them.
std::vector<int> descriptorsOf(pid_t pid) {
    std::vector<int> numbers;
    DIR* directory = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!directory)
        return numbers;
    while (struct dirent* entry = ::readdir(directory))
        if (entry->d_name[0] != '.' && (pid != ::getpid() || std::stoi(entry->d_name) != ::dirfd(directory)))
            numbers.push_back(std::stoi(entry->d_name));
    ::closedir(directory);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

TEST(DescriptorInheritanceTest, AProgramStartedAfterwardsHasOnlyTheStandardHandles) {
    // Whatever the test was started with is not the library's; the child closes it.
    const std::vector<int> inherited = descriptorsOf(::getpid());
    ScratchDirectory scratch;
    std::string socketPath = scratch / "socket";
    FileHandle file;
    file.open(CString((scratch / "file").c_str()), FileHandle::OpenWrite | FileHandle::OpenCreate, nullptr);
    FileHandle output;
    output.open(FileHandle::StdOut);
    BufferedFile buffered;
    buffered.open(CString((scratch / "buffered").c_str()), FileHandle::OpenWrite | FileHandle::OpenCreate,
                  nullptr);
    PipeSocket server, client, connection;
    server.listen(CString(socketPath.c_str()), nullptr);
    client.connect(CString(socketPath.c_str()));
    server.accept(connection);

    // cat echoes a line once it runs, and ends when its input closes.
    int toChild[2], fromChild[2];
    ASSERT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(fromChild, O_CLOEXEC), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int descriptor : inherited)
            if (descriptor > 2)
                ::close(descriptor);
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::execl("/bin/cat", "cat", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    char echoed = 0;
    ASSERT_EQ(::write(toChild[1], "x", 1), 1);
    ASSERT_EQ(::read(fromChild[0], &echoed, 1), 1);
    EXPECT_EQ(echoed, 'x');
    EXPECT_EQ(descriptorsOf(child), (std::vector<int>{0, 1, 2}));
    ::close(toChild[1]);
    ::close(fromChild[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
