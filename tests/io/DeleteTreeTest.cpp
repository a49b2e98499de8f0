// File::deleteTree on trees that strain a removal: far deeper than a stack of calls or the descriptor
// limit allows, and with entries that other processes remove while it runs.
#include "io/File.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FileTestSupport.h"
#include "TestThread.h"
#include "lang/Throwable.h"
#include "lib/IOException.h"

namespace {

// Makes depth nested directories named "d" below path, each made and entered relative to its parent's
// descriptor: their paths are far longer than any system call takes.
bool makeDeepTree(const std::string& path, int depth) {
    if (::mkdir(path.c_str(), 0700) != 0)
        return false;
    int current = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && current >= 0; i++) {
        int next = ::mkdirat(current, "d", 0700) == 0 ? ::openat(current, "d", O_RDONLY | O_DIRECTORY) : -1;
        ::close(current);
        current = next;
    }
    if (current < 0)
        return false;
    ::close(current);
    return true;
}

// What deleteTree of path threw, as text ("none" when nothing).
std::string deleteTreeOf(const std::string& path) {
    Thrown thrown = thrownBy([&] { Ptr<File>(new File(CString(path.c_str())))->deleteTree(); });
    return thrown.type == "none" ? "none" : thrown.type + ": " + thrown.text;
}

// Holds every open of the watched directories until react has run for the first of them, so that a
// removal "meanwhile" happens at a known moment of the walk. react gets the path of the directory being
// opened. Needs root (fanotify).
class OpenGate {
public:
    OpenGate(const std::vector<std::string>& directories, std::function<void(const std::string&)> react)
        : _react(std::move(react)) {
        _fanotify = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
        _stop = ::eventfd(0, EFD_CLOEXEC);
        for (const std::string& directory : directories)
            EXPECT_EQ(::fanotify_mark(_fanotify, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD,
                                      directory.c_str()),
                      0)
                << directory;
        _listener = std::thread([this] { listen(); });
    }
    OpenGate(const OpenGate&) = delete;
    OpenGate& operator=(const OpenGate&) = delete;
    ~OpenGate() {
        uint64_t one = 1;
        EXPECT_EQ(::write(_stop, &one, sizeof one), static_cast<ssize_t>(sizeof one));
        _listener.join();
        ::close(_fanotify);
        ::close(_stop);
    }

    int reactions() const { return _reactions; }

private:
    void listen() {
        struct pollfd waits[] = {{_fanotify, POLLIN, 0}, {_stop, POLLIN, 0}};
        while (::poll(waits, 2, -1) >= 0 && !(waits[1].revents & POLLIN)) {
            alignas(struct fanotify_event_metadata) char buffer[4096];
            ssize_t length = ::read(_fanotify, buffer, sizeof buffer);
            auto* event = reinterpret_cast<struct fanotify_event_metadata*>(buffer);
            for (; length > 0 && FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
                if (_reactions++ == 0)
                    _react(pathOf(event->fd));
                struct fanotify_response response = {event->fd, FAN_ALLOW};
                EXPECT_EQ(::write(_fanotify, &response, sizeof response),
                          static_cast<ssize_t>(sizeof response));
                ::close(event->fd);
            }
        }
    }

    static std::string pathOf(int descriptor) {
        char path[PATH_MAX];
        ssize_t length =
            ::readlink(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), path, sizeof path);
        return length > 0 ? std::string(path, length) : std::string();
    }

    std::function<void(const std::string&)> _react;
    int _fanotify = -1;
    int _stop = -1;
    std::atomic<int> _reactions = 0;
    std::thread _listener;
};

} // namespace

// Ten thousand levels, removed on a library thread with its default stack, with the usual descriptor limit
// and with only 64 descriptors; in a child process, so that a crash shows as a failed case.
TEST(DeleteTreeTest, RemovesATreeOfAnyDepthWithFewDescriptors) {
    for (rlim_t descriptors : {rlim_t(0), rlim_t(64)}) {
        SCOPED_TRACE(descriptors ? "64 descriptors" : "the usual descriptor limit");
        ScratchDirectory scratch;
        const std::string top = scratch / "deep";
        ASSERT_TRUE(makeDeepTree(top, 10000));
        std::string result = runInChild([&] {
            std::string thrown = "not run";
            std::optional<ResourceLimit> limit;
            if (descriptors)
                limit.emplace(RLIMIT_NOFILE, descriptors);
            Ptr<Thread> thread = TestThread::start([&] { thrown = deleteTreeOf(top); });
            thread->join();
            return thrown;
        });
        EXPECT_EQ(result, "none");
        EXPECT_FALSE(pathExists(top));
    }
}

// Entries that another process removes while the walk runs count as removed, as for rm -rf.
TEST(DeleteTreeTest, EntriesThatVanishMeanwhileCountAsRemoved) {
    if (!runningAsRoot())
        GTEST_SKIP() << "holding opens needs root";
    struct {
        const char* name;
        std::vector<std::string> directories; // made below the top, in this order
        std::vector<std::string> files;
        std::vector<std::string> watched;
        // Run while the first watched directory is being opened, with its path and the top's.
        std::function<void(const std::string& opened, const std::string& top)> react;
    } rows[] = {
        {"a sibling removed while a directory is entered",
         {"a", "b"},
         {"a/x", "b/y"},
         {"a", "b"},
         [](const std::string& opened, const std::string& top) {
             std::string other = opened == top + "/a" ? top + "/b" : top + "/a";
             std::string file = opened == top + "/a" ? "/y" : "/x";
             ::unlink((other + file).c_str());
             ::rmdir(other.c_str());
         }},
        {"a directory removed as it is opened, before it is read",
         {"e", "e/inner"},
         {},
         {"e/inner"},
         [](const std::string& opened, const std::string&) { ::rmdir(opened.c_str()); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDirectory scratch;
        const std::string top = scratch / "tree";
        ASSERT_EQ(::mkdir(top.c_str(), 0700), 0);
        for (const std::string& directory : row.directories)
            ASSERT_EQ(::mkdir((top + "/" + directory).c_str(), 0700), 0);
        for (const std::string& file : row.files)
            writeFile(top + "/" + file, "");
        std::vector<std::string> watched;
        for (const std::string& directory : row.watched)
            watched.push_back(top + "/" + directory);
        std::string result;
        {
            OpenGate gate(watched, [&](const std::string& opened) { row.react(opened, top); });
            result = deleteTreeOf(top);
            EXPECT_GE(gate.reactions(), 1);
        }
        EXPECT_EQ(result, "none");
        EXPECT_FALSE(pathExists(top));
    }
}
