#include "io/PipeSocket.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "FileTestSupport.h"
#include "lang/Thread.h"
#include "lang/Throwable.h"
#include "lib/IOException.h"

namespace {

// Set to make the next successful connect() of this program report EINTR.
std::atomic<bool> interruptNextConnect{false};

} // namespace

// This program's connect(), which every call reaches before the system library's: it passes each call
// on, and when asked to, reports one that succeeded as interrupted. That is a connect that a signal
// interrupts after the request went out: the system goes on connecting, and the socket is connected
// (or refused) later, without another call. A non-blocking unix-domain connect does not wait, so a
// real signal never comes at that moment.
extern "C" int connect(int socket, const struct sockaddr* address, socklen_t length) {
    using Connect = int (*)(int, const struct sockaddr*, socklen_t);
    static const Connect next = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
    int result = next(socket, address, length);
    if (result == 0 && interruptNextConnect.exchange(false)) {
        errno = EINTR;
        return -1;
    }
    return result;
}

namespace {

// Leaves a socket file at path with nobody listening on it, as a server that died leaves it.
void leaveStaleSocket(const std::string& path) {
    int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    // bind creates the file and the close after it does not remove it. Since listen was never
    // called, a later connect finds the file and is refused.
    ASSERT_EQ(::bind(socket, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
    ::close(socket);
}

class PipeSocketTest : public ::testing::Test {
protected:
    // Only names the path; no file exists there until a test makes one.
    void SetUp() override { _path = _scratch / "socket"; }

    // A listening server with one connected client and the server's end of that connection.
    void connectPair() {
        _server.listen(CString(_path.c_str()), nullptr);
        // Works on one thread because the kernel completes the connection in the server's queue,
        // where accept then finds it.
        _client.connect(CString(_path.c_str()));
        _server.accept(_connection);
    }

    // Declared first, so it is destroyed last, after the sockets that live in its directory.
    ScratchDirectory _scratch;
    std::string _path;
    PipeSocket _server, _client, _connection;
};

TEST_F(PipeSocketTest, ConnectFailures) {
    std::string message = "Error connecting to unix socket " + _path;
    EXPECT_EQ(thrownBy([&] { _client.connect(CString(_path.c_str())); }),
              (Thrown{"IOException", message + ", status = ENOENT", 2}));
    EXPECT_FALSE(_client.isOpen()) << "a socket was made before the path was checked";

    leaveStaleSocket(_path);
    EXPECT_EQ(thrownBy([&] { _client.connect(CString(_path.c_str())); }),
              (Thrown{"IOException", message + ", status = ECONNREFUSED", 111}));
}

TEST_F(PipeSocketTest, ConnectWithoutPermissionFailsWithEacces) {
    if (!runningAsRoot())
        GTEST_SKIP() << "becoming nobody needs root";
    // Others must be able to pass through the directory, so that EACCES comes from the socket's
    // mode 0600 and not from the way to it.
    ASSERT_EQ(::chmod(_scratch.path().c_str(), 0755), 0);
    _server.listen(CString(_path.c_str()), new SecurityAttr(-1, -1, 0600));
    // The child hands back a string, so the comparison takes place in the parent.
    std::string result = runAsNobody([&] {
        PipeSocket client;
        return thrownBy([&] { client.connect(CString(_path.c_str())); }).text;
    });
    EXPECT_EQ(result, "Error connecting to unix socket " + _path + ", status = EACCES");
}

TEST_F(PipeSocketTest, ReadReturnsWhatArrivedAndMinusOneAtTheEnd) {
    connectPair();
    _client.write("abc", 3);
    char buffer[9];
    EXPECT_EQ(_connection.read(buffer, 9), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");

    _connection.write("reply", 5);
    EXPECT_EQ(_client.read(buffer, 9), 5);
    EXPECT_EQ(std::string(buffer, 5), "reply");

    _client.close();
    EXPECT_EQ(_connection.read(buffer, 9), -1);
    // The stream has already ended, yet a negative size is reported as such and not as -1.
    EXPECT_EQ(thrownBy([&] { _connection.read(buffer, -1); }),
              (Thrown{"IllegalArgumentException", "Negative read size", -1}));
}

TEST_F(PipeSocketTest, PathTooLongForAnAddressFailsInsteadOfNamingAnother) {
    // Beyond the 107 bytes a socket address holds; the file exists, so the
    // access check of connect passes and the address is what fails.
    std::string directory = _scratch / std::string(60, 'd');
    ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
    std::string longPath = directory + "/" + std::string(60, 's');
    writeFile(longPath, "");
    // The file was made to show that the name itself is valid; it has to go before listen, so that
    // the length is the one thing left to fail.
    ASSERT_EQ(::unlink(longPath.c_str()), 0);
    EXPECT_EQ(
        thrownBy([&] { _server.listen(CString(longPath.c_str()), nullptr); }),
        (Thrown{"IOException", "Error binding to unix socket " + longPath + ", status = ENAMETOOLONG", 36}));
    // The first 107 bytes are what a cut address would have held, so a file there would mean that
    // a different path was bound.
    EXPECT_FALSE(pathExists(longPath.substr(0, 107))) << "bound at the cut path";
    writeFile(longPath, "");
    EXPECT_EQ(thrownBy([&] { _client.connect(CString(longPath.c_str())); }),
              (Thrown{"IOException",
                      "Error connecting to unix socket " + longPath + ", status = ENAMETOOLONG", 36}));
}

TEST_F(PipeSocketTest, WriteToAPeerThatHasGoneFailsWithEpipe) {
    connectPair();
    _connection.close();
    // A send that raised SIGPIPE would end this whole test process.
    EXPECT_EQ(thrownBy([&] { _client.write("gone?", 5); }),
              (Thrown{"IOException", "IOException, status = EPIPE", 32}));
}

TEST_F(PipeSocketTest, ASendThatTakesNothingFailsInsteadOfTryingForEver) {
    _server.listen(CString(_path.c_str()), nullptr);
    std::string result = runInChild([&] {
        // The child has one thread, so the socket gets the lowest free descriptor.
        int next = ::dup(0);
        ::close(next);
        _client.connect(CString(_path.c_str()));
        if (!makeWritesTakeNothing(next))
            return std::string("no filter");
        ::alarm(5); // ends a child that tries for ever
        Thrown thrown = thrownBy([&] { _client.write("abc", 3); });
        return thrown.text + " " + std::to_string(thrown.status);
    });
    // The status follows the text, so "EIO 5" is the name and its number.
    EXPECT_EQ(result, "IOException, status = EIO 5");
}

TEST_F(PipeSocketTest, WriteSendsLargeBlocksWhole) {
    connectPair();
    // 4 << 20 is 4194304 bytes, far more than a socket normally buffers, so the write has to go on
    // while the reader thread drains the other end.
    std::string block(4 << 20, '\0');
    // The bytes repeat every 256 within a stretch of 4096 and shift by one from stretch to
    // stretch: index 0 gives 0, index 4096 gives 28672 + 1, which is 1 as a byte. A lost or
    // repeated stretch therefore changes the result.
    for (size_t i = 0; i < block.size(); i++)
        block[i] = static_cast<char>(i * 7 + i / 4096);
    std::string received;
    std::thread reader([&] {
        char buffer[65536];
        int count;
        while ((count = _connection.read(buffer, sizeof buffer)) != -1)
            received.append(buffer, count);
    });
    _client.write(block.data(), static_cast<int>(block.size()));
    // The reader leaves its loop on -1, which comes only after this close; joining first would
    // wait without end.
    _client.close();
    reader.join();
    // Compared as a bool so that a failure prints a size and not megabytes of data.
    EXPECT_TRUE(received == block) << "received " << received.size() << " bytes";
}

TEST_F(PipeSocketTest, WriteToAPeerThatNeverReadsTimesOut) {
    connectPair();
    _client.setWriteTimeout(100);
    std::string block(1 << 20, 'x');
    auto start = std::chrono::steady_clock::now();
    Thrown thrown = thrownBy([&] {
        // Up to 64 MiB are offered, and the first block that no longer fits ends the loop with the
        // exception.
        for (int i = 0; i < 64; i++)
            _client.write(block.data(), static_cast<int>(block.size()));
    });
    EXPECT_EQ(thrown, (Thrown{"SocketTimeoutException", "Timed out, status = ETIMEDOUT", 110}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(PipeSocketTest, WaitsGoOnWhenASignalInterruptsThem) {
    _server.listen(CString(_path.c_str()), nullptr);
    // The helper thread starts with SIGALRM blocked, so the signal reaches the waiting main thread.
    sigset_t alarm, old;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &old);
    std::thread late([&] {
        // The signal is due 100 ms into each wait and the event 300 ms after the last one, so the
        // signal falls inside the wait. The second pause does the same for the read.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        _client.connect(CString(_path.c_str()));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        _client.write("x", 1);
    });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    char buffer[4];
    {
        InterruptingTimer timer(100);
        _server.accept(_connection);
        // Shows that the signal really came during the wait; without it the test would pass while
        // proving nothing.
        EXPECT_EQ(timer.signalsSeen(), 1);
    }
    {
        InterruptingTimer timer(100);
        EXPECT_EQ(_connection.read(buffer, sizeof buffer), 1);
        EXPECT_EQ(timer.signalsSeen(), 1);
    }
    late.join();
}

// A connect that a signal interrupted is not made again (that would fail with EISCONN or EALREADY): it
// is waited for as one in progress, through the signals that keep coming, and the connection works
// once the listener accepts it, late.
TEST_F(PipeSocketTest, AnInterruptedConnectIsWaitedForAndConnects) {
    _server.listen(CString(_path.c_str()), nullptr);
    _client.setWriteTimeout(5000);
    InterruptingTimer timer(3, 3);
    interruptNextConnect = true;
    Thrown thrown = thrownBy([&] { _client.connect(CString(_path.c_str())); });
    EXPECT_FALSE(interruptNextConnect.exchange(false));
    EXPECT_EQ(thrown, (Thrown{"none", "", -1}));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    _server.accept(_connection);
    char buffer[4];
    _client.write("ab", 2);
    EXPECT_EQ(_connection.read(buffer, sizeof buffer), 2);
    _connection.write("c", 1);
    EXPECT_EQ(_client.read(buffer, sizeof buffer), 1);
    EXPECT_GE(timer.signalsSeen(), 3);
}

TEST_F(PipeSocketTest, TimeOutsAreDeadlinesThatSignalsDoNotPutOff) {
    connectPair();
    const auto timeout = std::chrono::milliseconds(200);
    _connection.setReadTimeout(timeout.count());
    _server.setReadTimeout(timeout.count());
    _client.setWriteTimeout(timeout.count());
    char buffer[4];
    PipeSocket accepted;
    std::string block(1 << 20, 'x');
    struct {
        const char* name;
        // Each operation has nothing to wait for: no bytes sent, no second client, and a peer that
        // does not read. The write row loops because the first blocks may still fit into the
        // socket's buffer.
        std::function<void()> wait;
    } rows[] = {
        {"read", [&] { _connection.read(buffer, sizeof buffer); }},
        {"accept", [&] { _server.accept(accepted); }},
        {"write",
         [&] {
             for (;;) // to a peer that never reads
                 _client.write(block.data(), static_cast<int>(block.size()));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Signals at about 50, 100 and 150 ms fall within the 200 ms, hence at least 3. If each
        // one restarted the full time-out, the wait would never end; the upper limit of 300 ms
        // catches this.
        InterruptingTimer timer(50, 50);
        auto start = std::chrono::steady_clock::now();
        Thrown thrown = thrownBy(row.wait);
        auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(thrown, (Thrown{"SocketTimeoutException", "Timed out, status = ETIMEDOUT", 110}));
        EXPECT_GE(elapsed, timeout);
        EXPECT_LT(elapsed, timeout + std::chrono::milliseconds(100));
        EXPECT_GE(timer.signalsSeen(), 3);
    }
}

// Without threads, a signal ends the poll under a wait with EINTR; the socket waits again for
// what is left of its deadline, so a read still times out when it was meant to. Run in a fresh
// process: this one may have other tests' threads.
TEST_F(PipeSocketTest, AReadTimeOutWithoutThreadsEndsAtItsDeadlineThroughSignals) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            connectPair();
            _connection.setReadTimeout(300);
            char buffer[4];
            InterruptingTimer timer(50, 50);
            auto start = std::chrono::steady_clock::now();
            Thrown thrown = thrownBy([&] { _connection.read(buffer, sizeof buffer); });
            auto elapsed = std::chrono::steady_clock::now() - start;
            fprintf(stderr, "threads:%d %s elapsed>=300:%d elapsed<400:%d signals>=3:%d\n",
                    Thread::getCurrentThread() != nullptr, thrown.text.c_str(),
                    elapsed >= std::chrono::milliseconds(300), elapsed < std::chrono::milliseconds(400),
                    timer.signalsSeen() >= 3);
            exit(0);
        },
        testing::ExitedWithCode(0),
        "^threads:0 Timed out, status = ETIMEDOUT elapsed>=300:1 elapsed<400:1 signals>=3:1\n$");
}

TEST_F(PipeSocketTest, EmptyPathsFailLikeMissingOnes) {
    // On Linux an address whose path starts with a zero byte names an abstract socket and not a
    // file, so an empty path could bind without an error. The first row expects the ENOENT of a
    // missing directory instead.
    struct {
        std::string path;
        Thrown listened, connected;
    } rows[] = {
        {"",
         {"IOException", "Error binding to unix socket , status = ENOENT", ENOENT},
         {"IOException", "Error connecting to unix socket , status = ENOENT", ENOENT}},
        {_scratch / "missing/socket",
         {"IOException", "Error binding to unix socket " + _scratch / "missing/socket" + ", status = ENOENT",
          ENOENT},
         {"IOException",
          "Error connecting to unix socket " + _scratch / "missing/socket" + ", status = ENOENT", ENOENT}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        PipeSocket server, client;
        EXPECT_EQ(thrownBy([&] { server.listen(CString(row.path.c_str()), nullptr); }), row.listened);
        EXPECT_EQ(thrownBy([&] { client.connect(CString(row.path.c_str())); }), row.connected);
    }
}

TEST_F(PipeSocketTest, AReadOfNoBytesReturnsNoneAtOnce) {
    connectPair();
    // Far above the 500 ms allowed below, so a read of no bytes that waited for data would be
    // noticed.
    _connection.setReadTimeout(1000);
    char buffer[9];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(_connection.read(buffer, 0), 0); // nothing has arrived
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    _client.write("abc", 3);
    EXPECT_EQ(_connection.read(buffer, 0), 0); // the bytes stay for the next read
    EXPECT_EQ(_connection.read(buffer, sizeof buffer), 3);
}

TEST_F(PipeSocketTest, AcceptTimesOutWithTheReadTimeout) {
    _server.listen(CString(_path.c_str()), nullptr);
    // The listening socket's read time-out also limits accept.
    _server.setReadTimeout(50);
    EXPECT_EQ(thrownBy([&] { _server.accept(_connection); }),
              (Thrown{"SocketTimeoutException", "Timed out, status = ETIMEDOUT", 110}));
    EXPECT_FALSE(_connection.isOpen());
}

TEST_F(PipeSocketTest, ListenReplacesAStaleSocketButNothingElse) {
    // The file already exists, and a plain bind to it would fail with EADDRINUSE; the connect
    // below shows that a live socket has taken its place.
    leaveStaleSocket(_path);
    _server.listen(CString(_path.c_str()), nullptr);
    _client.connect(CString(_path.c_str()));
    EXPECT_TRUE(_client.isOpen());

    std::string regular = _scratch / "regular";
    writeFile(regular, "precious");
    PipeSocket other;
    EXPECT_EQ(
        thrownBy([&] { other.listen(CString(regular.c_str()), nullptr); }),
        (Thrown{"IOException", "Error binding to unix socket " + regular + ", status = EADDRINUSE", 98}));
    // Reading the content back shows that the file was neither removed nor made anew.
    std::ifstream kept(regular);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "precious");
}

TEST_F(PipeSocketTest, ListenAppliesTheAttributes) {
    // The process's own user and group are used, so setting them needs no special rights.
    _server.listen(CString(_path.c_str()), new SecurityAttr(::geteuid(), ::getegid(), 0640));
    struct stat status;
    ASSERT_EQ(::lstat(_path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    // The mask removes the file type bits and keeps the permission bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // A second listen closes the first socket and starts over.
    _server.listen(CString(_path.c_str()), nullptr);
    _client.connect(CString(_path.c_str()));
    _server.accept(_connection);
    EXPECT_TRUE(_connection.isOpen());
}

TEST_F(PipeSocketTest, ListenGivesTheExactPermissionsWhateverTheUmask) {
    // With this umask a mode of 0666 would shrink to 0600 if it went through file creation alone.
    // The exception is caught so that the old umask is restored even when listen fails.
    mode_t oldMask = ::umask(077);
    Thrown thrown = thrownBy([&] { _server.listen(CString(_path.c_str()), new SecurityAttr(-1, -1, 0666)); });
    ::umask(oldMask);
    EXPECT_EQ(thrown.type, "none") << thrown;
    struct stat status;
    ASSERT_EQ(::lstat(_path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0666u);
}

// The socket file is swapped for a link to another file as soon as the bind has made it: the attributes
// must never reach the file the link names.
TEST_F(PipeSocketTest, ListenNeverAppliesTheAttributesThroughALinkSwappedIn) {
    std::string victim = _scratch / "victim";
    writeFile(victim, "");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    int replaced = 0;
    // The swap has to land between the bind and the setting of the attributes, which depends on
    // scheduling, so it is tried many times.
    for (int attempt = 0; attempt < 50; attempt++) {
        std::string link = _scratch / "link";
        ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
        int watch = ::inotify_init1(IN_CLOEXEC);
        // The watch starts after the link has been made, so the first creation it reports is the
        // socket file and not the link.
        ASSERT_GE(::inotify_add_watch(watch, _scratch.path().c_str(), IN_CREATE), 0);
        std::thread swapper([&] {
            struct pollfd created = {watch, POLLIN, 0};
            if (::poll(&created, 1, 10000) == 1)
                ::rename(link.c_str(), _path.c_str());
        });
        PipeSocket server;
        Thrown thrown =
            thrownBy([&] { server.listen(CString(_path.c_str()), new SecurityAttr(-1, -1, 0666)); });
        // The thread has to be done before the clean-up, or its rename could put the link in place
        // for the next attempt.
        swapper.join();
        ::close(watch);
        ::unlink(link.c_str());
        ::unlink(_path.c_str());
        // Counts the attempts in which listen threw. The number is recorded and not checked, as no
        // particular count can be relied on.
        replaced += thrown.type != "none";
        struct stat status;
        ASSERT_EQ(::stat(victim.c_str(), &status), 0);
        ASSERT_EQ(status.st_mode & 07777, 0600u) << "attempt " << attempt << ", " << thrown;
    }
    RecordProperty("swapped in time", replaced);
}

TEST_F(PipeSocketTest, CloseTwiceDoesNothingMore) {
    connectPair();
    _connection.close();
    EXPECT_FALSE(_connection.isOpen());
    // A closed descriptor number may already belong to something else in the process, so a second
    // close must not reach the system again.
    _connection.close();
    PipeSocket never;
    never.close();
    EXPECT_FALSE(never.isOpen());
}

TEST_F(PipeSocketTest, NewConnectionIsCalledOnTheConnectingSockets) {
    struct Counting : PipeSocket {
        // Both connect and accept get here through the virtual call, although accept sees the
        // object as a PipeSocket.
        void NewConnection() override { calls++; }
        int calls = 0;
    } client, connection;
    _server.listen(CString(_path.c_str()), nullptr);
    client.connect(CString(_path.c_str()));
    _server.accept(connection);
    EXPECT_EQ(client.calls, 1);
    EXPECT_EQ(connection.calls, 1);
}

TEST_F(PipeSocketTest, ResourcesAreOneFileHandle) {
    EXPECT_STREQ(PipeSocket::getMaxResources().toString().pointer, "nproc=0, nofile=1, threads=0");
}

// With every descriptor of the process in use, the calls that need a new one
// fail with the system's EMFILE behind their own message and take nothing.
TEST_F(PipeSocketTest, NoDescriptorLeftNamesTheCallThatNeededOne) {
    _server.listen(CString(_path.c_str()), nullptr);
    PipeSocket waiting;
    // Made before the limit drops, as it needs a descriptor of its own; it leaves a connection for
    // accept to fail on.
    waiting.connect(CString(_path.c_str())); // pending on the server until accepted
    PipeSocket client, connection;
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    // Keeps the filling short, with at most 256 descriptors. Only the soft limit changes, so it
    // can be raised again afterwards.
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    int fd;
    while ((fd = ::dup(0)) >= 0)
        filler.push_back(fd);
    // Saved at once, since later calls may overwrite errno.
    const int fillError = errno;
    // The outcomes are stored and compared after the descriptors have been freed, because a
    // failing ASSERT would return and leave the process without them.
    const Thrown created = thrownBy([&] { client.connect(CString(_path.c_str())); });
    const Thrown accepted = thrownBy([&] { _server.accept(connection); });
    for (int used : filler)
        ::close(used);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(fillError, EMFILE);
    EXPECT_EQ(created, (Thrown{"IOException", "Error creating unix socket, status = EMFILE", EMFILE}));
    EXPECT_EQ(accepted,
              (Thrown{"IOException", "Error accepting unix socket connection, status = EMFILE", EMFILE}));
    EXPECT_FALSE(client.isOpen());
    EXPECT_FALSE(connection.isOpen());
    // The pending connection is still there to be accepted.
    _server.accept(connection);
    EXPECT_TRUE(connection.isOpen());
}

// A thread that blocks in one socket operation and keeps what ended it.
class BlockedThread : public Thread {
public:
    BlockedThread(std::function<void()> operation)
        : Thread(CString("blocked")), _operation(std::move(operation)) {}

    // Catches the exception inside the thread, where it would otherwise leave run; read _ended
    // after join, when the thread no longer writes it.
    void run() override { _ended = thrownBy(_operation); }

    Thrown _ended;

private:
    std::function<void()> _operation;
};

// Whether the thread is inside a poll system call.
bool isPolling(Thread& thread) {
    int tid;
    try {
        tid = thread.getPid();
    } catch (const IllegalStateException&) {
        return false; // not running yet
    }
    std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
    int number = -1;
    // For a blocked thread the file starts with the number of its system call. For a running one
    // it starts with a word, the extraction fails and number becomes 0, which matches neither
    // value below. The two numbers are those of x86-64.
    syscall >> number;
    return number == 7 || number == 271; // poll, ppoll
}

TEST_F(PipeSocketTest, AnInterruptEndsABlockedAcceptOrRead) {
    _server.listen(CString(_path.c_str()), nullptr);
    char buffer[9];
    PipeSocket accepted;
    std::function<void()> operations[] = {
        [&] { _server.accept(accepted); },
        [&] { _connection.read(buffer, sizeof buffer); },
    };
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        // The read needs a connection, while the accept before it had to find none waiting.
        if (i == 1) {
            _client.connect(CString(_path.c_str()));
            _server.accept(_connection);
        }
        Ptr<BlockedThread> thread = new BlockedThread(operations[i]);
        thread->start();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The interrupt should meet a call that is already blocked, so the test waits until the
        // thread is seen in poll, for 10 seconds at most.
        while (!isPolling(*thread) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(isPolling(*thread));
        thread->interrupt();
        thread->join();
        EXPECT_EQ(thread->_ended, (Thrown{"InterruptedIOException", "I/O interrupted", StatusNoStatusCode}));
    }
}

} // namespace
