/*
 * Checks how FileHandle opens, reads, writes, locks and hands over descriptors by running it on
 * real files and FIFOs and asking the kernel what came of it through stat, fcntl and inode
 * numbers. The fixture supplies paths in a scratch directory, and failures are caught by thrownBy
 * and compared by type, message and status. Locking is tested against a forked child, which
 * reports over a pipe when it has the lock and when it is about to drop it, so the order of events
 * can be proved rather than timed. Steps that would spoil the test process, such as closing
 * descriptor 0, run in a child that returns its findings as a string.
 */
#include "io/FileHandle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "FileTestSupport.h"
#include "lang/Throwable.h"
#include "lib/IOException.h"

namespace {

constexpr int Write = FileHandle::OpenWrite;
constexpr int Existing = FileHandle::OpenExisting;
constexpr int Create = FileHandle::OpenCreate;
constexpr int LockExclusive = FileHandle::OpenLockExclusive;
constexpr int LockShared = FileHandle::OpenLockShared;
constexpr int LockWait = FileHandle::OpenLockWait;
// These two are plain numbers, so they do not follow the flag constants above if those change.
constexpr int ProbeLock = 18; // the monitor's test whether the daemon runs
constexpr int AwaitLock = 83; // the monitor's wait until the daemon has gone

// Reads from the current position, so a handle that was written or partly read must be moved back
// first. The seven-byte buffer makes even "contents" take several calls: 7 bytes, then 1, then the
// -1 that ends the loop.
std::string readAll(FileHandle& handle) {
    std::string text;
    char buffer[7];
    int count;
    while ((count = handle.read(buffer, sizeof buffer)) != -1)
        text.append(buffer, count);
    return text;
}

// A child process that holds an exclusive lock on a file until it is told to let go. It writes 'R' to
// its report pipe just before it unlocks, so the parent can tell whether an open returned before that.
class LockHolder {
public:
    // Returns once the child has the lock, so a test may rely on the conflict from its next line
    // on. If the child cannot lock, it exits without writing 'L'. The parent has closed its own
    // copy of the report pipe's write end, so its read then meets end of file and the constructor
    // throws instead of hanging.
    explicit LockHolder(const std::string& path) {
        if (::pipe(_command) != 0 || ::pipe(_report) != 0)
            throw std::runtime_error("pipe failed");
        _child = ::fork();
        // The child stays inside holdLock until it exits and so does not run on into the parent's
        // half of the test.
        if (_child == 0)
            holdLock(path);
        ::close(_command[0]);
        ::close(_report[1]);
        char ready = 0;
        if (::read(_report[0], &ready, 1) != 1 || ready != 'L')
            throw std::runtime_error("lock holder did not start");
    }

    // The release has to come first: the child sits in a read until it is told to go, and waitpid
    // would wait for it without end.
    ~LockHolder() {
        release();
        ::close(_report[0]);
        int status;
        ::waitpid(_child, &status, 0);
    }

    // Tells the child to unlock and exit.
    void release() {
        if (_command[1] == -1)
            return;
        ::write(_command[1], "U", 1);
        ::close(_command[1]);
        // Marks the command as sent. A test may call release itself, and the destructor's later
        // call then neither writes to nor closes a descriptor number that may belong to something
        // else by now.
        _command[1] = -1;
    }

    // Whether the child has already said that it unlocks.
    bool hasReleased() {
        // The pipe is made non-blocking for this one read, so a child that has not released yet
        // gives false at once instead of stopping the test. The old flags are put back afterwards.
        int flags = ::fcntl(_report[0], F_GETFL);
        ::fcntl(_report[0], F_SETFL, flags | O_NONBLOCK);
        char released = 0;
        // The read takes the 'R' out of the pipe, so a second call after a true answer returns
        // false.
        bool answer = ::read(_report[0], &released, 1) == 1 && released == 'R';
        ::fcntl(_report[0], F_SETFL, flags);
        return answer;
    }

private:
    // Runs in the child. 'L' goes out after the lock is taken and 'R' before it is dropped, so a
    // parent that gets the lock by waiting for it is sure to find 'R' in the pipe. Leaving through
    // _exit keeps the child from running the test program's exit handlers.
    [[noreturn]] void holdLock(const std::string& path) {
        ::close(_command[1]);
        ::close(_report[0]);
        // Read access is enough, because flock grants an exclusive lock whatever mode the file was
        // opened in.
        int descriptor = ::open(path.c_str(), O_RDONLY);
        if (descriptor < 0 || ::flock(descriptor, LOCK_EX) != 0)
            ::_exit(1);
        ::write(_report[1], "L", 1);
        // What arrives does not matter. The child closed its copy of the write end, so the read
        // also returns when the parent dies, and the child does not outlive it holding the lock.
        char command;
        ::read(_command[0], &command, 1);
        ::write(_report[1], "R", 1);
        ::_exit(0); // Exiting drops the lock.
    }

    // The parent writes to this pipe and the child reads from it.
    int _command[2];
    // The child writes to this pipe and the parent reads from it.
    int _report[2];
    pid_t _child;
};

class FileHandleTest : public ::testing::Test {
protected:
    // Creates the file with the given text and returns its path, ready to be opened.
    std::string existing(const std::string& name, const std::string& text = "contents") {
        std::string path = _scratch / name;
        writeFile(path, text);
        return path;
    }

    // A path in the scratch directory, which is opened to every user for it.
    std::string pathForNobody(const std::string& name) {
        // Creating and unlinking a file need write permission on its directory, which the tests
        // that run as nobody would otherwise lack.
        EXPECT_EQ(::chmod(_scratch.path().c_str(), 0777), 0);
        return _scratch / name;
    }

    ScratchDirectory _scratch;
};

// Each row opens a path of its own and then looks at both the descriptor and the file. The text
// column shows that opening truncates nothing and that a refused create leaves the present file
// alone: Write | Create on an existing file fails, and the file still holds "contents".
TEST_F(FileHandleTest, OpenModesMapOntoTheSystemFlagsAndNeverTruncate) {
    struct {
        int mode;
        bool fileExists;
        bool opens;
        int accessFlags;  // O_ACCMODE part of the open file's flags
        std::string text; // what the file holds afterwards
    } rows[] = {
        {0, true, true, O_RDONLY, "contents"},
        {Existing | Create, true, true, O_RDONLY, "contents"},
        {Existing | Create, false, false, 0, ""}, // read-only never creates
        {Write, true, true, O_RDWR, "contents"},
        {Write | Existing, true, true, O_RDWR, "contents"},
        {Write | Existing, false, false, 0, ""},
        {Write | Create, false, true, O_RDWR, ""},
        {Write | Create, true, false, 0, "contents"}, // create only: EEXIST
        {Write | Existing | Create, true, true, O_RDWR, "contents"},
        {Write | Existing | Create, false, true, O_RDWR, ""},
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << ", exists " << row.fileExists);
        std::string path = _scratch / ("file" + std::to_string(index++));
        if (row.fileExists)
            writeFile(path, "contents");
        FileHandle handle;
        Thrown thrown = thrownBy([&] { handle.open(CString(path.c_str()), row.mode, nullptr); });
        EXPECT_EQ(handle.isOpen(), row.opens);
        // thrownBy reports the type "none" when nothing was thrown, so this ties the exception to
        // the handle's state: a row either opens silently or throws and stays closed.
        EXPECT_EQ(thrown.type == "none", row.opens) << thrown;
        if (row.opens) {
            // Releasing gives the raw descriptor that fcntl needs. From here the test owns it and
            // has to close it.
            int descriptor = handle.release();
            int flags = ::fcntl(descriptor, F_GETFL);
            EXPECT_EQ(flags & O_ACCMODE, row.accessFlags);
            EXPECT_EQ(flags & O_APPEND, 0);
            // Close-on-exec is set in every mode that opens, which keeps the descriptor out of
            // programs started by exec.
            EXPECT_EQ(::fcntl(descriptor, F_GETFD), FD_CLOEXEC);
            ::close(descriptor);
        }
        if (row.opens || row.fileExists) {
            // A second handle reads from the start of the file, whatever the first one did.
            FileHandle reader;
            reader.open(CString(path.c_str()), 0, nullptr);
            EXPECT_EQ(readAll(reader), row.text);
        } else {
            // A failed open of a missing file must not leave an empty one behind.
            EXPECT_FALSE(pathExists(path));
        }
    }
}

// The expected values hold the type, the full message and the errno value. The FIFO rows fail
// late: opening it for reading and writing succeeds without a partner on Linux, and the step after
// it fails with ESPIPE, so they also check that a descriptor already obtained is closed again.
TEST_F(FileHandleTest, OpenFailuresAndMisuseHaveTheirMessages) {
    std::string present = existing("present");
    std::string missing = _scratch / "missing";
    std::string fifo = _scratch / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct {
        std::string name;
        int mode;
        Thrown expected;
    } rows[] = {
        {missing,
         0,
         {"FileNotFoundException", "Error opening " + missing + ": file not found, status = ENOENT", 2}},
        {missing,
         ProbeLock,
         {"FileNotFoundException", "Error opening " + missing + ": file not found, status = ENOENT", 2}},
        {present, Write | Create, {"IOException", "Error opening " + present + ", status = EEXIST", 17}},
        {present + "/x", 0, {"IOException", "Error opening " + present + "/x, status = ENOTDIR", 20}},
        {fifo,
         Write | FileHandle::OpenAtEnd,
         {"IOException", "Error opening (seeking) " + fifo + ", status = ESPIPE", 29}},
        {fifo,
         Write | FileHandle::OpenPrefetch,
         {"IOException", "Error opening (prefetch) " + fifo + ", status = ESPIPE", 29}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name + " mode " + std::to_string(row.mode));
        // The kernel hands out the lowest free number, so dup followed by close tells which
        // descriptor the open will get. If the same number comes back afterwards, the failed open
        // gave its descriptor back.
        int nextDescriptor = ::dup(0);
        ::close(nextDescriptor);
        FileHandle handle;
        EXPECT_EQ(thrownBy([&] { handle.open(CString(row.name.c_str()), row.mode, nullptr); }), row.expected);
        EXPECT_FALSE(handle.isOpen());
        // The requested mode stays readable after a failed open, although the handle is closed.
        EXPECT_EQ(handle.getOpenMode(), row.mode);
        // Nothing leaked: the lowest free descriptor is still free.
        int probe = ::dup(0);
        EXPECT_EQ(probe, nextDescriptor);
        ::close(probe);
    }

    FileHandle closed;
    // Releasing a closed handle is a misuse, reported without an errno value, hence the status -1.
    // The calls below get as far as an EBADF instead.
    EXPECT_EQ(thrownBy([&] { closed.release(); }),
              (Thrown{"IllegalStateException", "FileHandle::release invoked on closed handle", -1}));
    EXPECT_EQ(thrownBy([&] { closed.read(nullptr, 1); }),
              (Thrown{"IOException", "IOException, status = EBADF", 9}));
    EXPECT_EQ(thrownBy([&] { closed.length(); }),
              (Thrown{"IOException", "Error obtaining file length, status = EBADF", 9}));
    // Truncating starts by asking for the current position, so the message names that step.
    EXPECT_EQ(thrownBy([&] { closed.truncate(); }),
              (Thrown{"IOException", "Error obtaining current file position, status = EBADF", 9}));
}

// Both overloads of open must refuse before they touch anything. The mode stays the same and the
// text read at the end is still that of the first file, so neither descriptor nor mode was
// replaced.
TEST_F(FileHandleTest, OpeningAnOpenHandleLeavesItAsItWas) {
    std::string first = existing("first", "one");
    std::string second = existing("second", "two");
    FileHandle handle;
    handle.open(CString(first.c_str()), Write | Existing, nullptr);
    for (auto open : {std::function<void()>([&] { handle.open(CString(second.c_str()), 0, nullptr); }),
                      std::function<void()>([&] { handle.open(FileHandle::StdIn); })}) {
        EXPECT_EQ(thrownBy(open), (Thrown{"IllegalStateException", "File already open", -1}));
        EXPECT_EQ(handle.getOpenMode(), Write | Existing);
    }
    EXPECT_EQ(readAll(handle), "one");
}

// With five bytes in the file, a read of 3 returns 3, a read of 16 returns the 2 that are left,
// and the next one returns -1 for the end. readAll depends on that -1 to stop.
TEST_F(FileHandleTest, ReadReturnsShortCountsThenMinusOne) {
    std::string path = existing("data", "abcde");
    FileHandle handle;
    handle.open(CString(path.c_str()), 0, nullptr);
    char buffer[16];
    EXPECT_EQ(handle.read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(handle.read(buffer, sizeof buffer), 2);
    EXPECT_EQ(std::string(buffer, 2), "de");
    EXPECT_EQ(handle.read(buffer, sizeof buffer), -1);
    handle.seek(0);
    // A read of size zero returns -1 even though the position is back at the start and data is
    // there, so -1 does not always mean the end of the file.
    EXPECT_EQ(handle.read(buffer, 0), -1);
    EXPECT_EQ(thrownBy([&] { handle.read(buffer, -1); }),
              (Thrown{"IllegalArgumentException", "Negative read size", -1}));
}

TEST_F(FileHandleTest, WritePositionTruncateAndLength) {
    std::string path = _scratch / "written";
    FileHandle handle;
    handle.open(CString(path.c_str()), Write | Create, nullptr);
    std::string block(1 << 20, 'x');
    // Breaks up the run of 'x': i = 0 gives 'a', and i = 4099 gives 'r' because 4099 % 26 is 17.
    // The ten bytes that survive the truncation below are thus 'a' and nine 'x'.
    for (size_t i = 0; i < block.size(); i += 4099)
        block[i] = static_cast<char>('a' + i % 26);
    handle.write(block.data(), static_cast<int>(block.size()));
    handle.write(CString("tail"));
    // Zero and negative lengths write nothing and throw nothing. The position stays at 1048576 + 4
    // = 1048580.
    handle.write("ignored", 0);
    handle.write("ignored", -5);
    EXPECT_EQ(handle.getPosition(), (1 << 20) + 4);
    EXPECT_EQ(handle.length(), (1 << 20) + 4);
    handle.sync();

    // truncate takes no length but cuts the file at the current position, so the seek decides that
    // 10 bytes remain.
    handle.seek(10);
    handle.truncate();
    EXPECT_EQ(handle.length(), 10);
    EXPECT_EQ(handle.getFileInfo().getEof(), 10);
    handle.seekEof();
    EXPECT_EQ(handle.getPosition(), 10);
    handle.seek(0);
    EXPECT_EQ(readAll(handle), block.substr(0, 10));

    FileHandle atEnd;
    atEnd.open(CString(path.c_str()), Write | Existing | FileHandle::OpenAtEnd | FileHandle::OpenPrefetch,
               nullptr);
    // OpenAtEnd puts the position behind the ten remaining bytes, and prefetching in the same open
    // does not move it.
    EXPECT_EQ(atEnd.getPosition(), 10);
}

TEST_F(FileHandleTest, AWriteThatTakesNothingFailsInsteadOfTryingForEver) {
    std::string path = _scratch / "taking-nothing";
    // A child is used because both the restriction on writes and the alarm apply to a whole
    // process.
    std::string result = runInChild([&] {
        // The child has one thread, so the handle gets the lowest free descriptor.
        int next = ::dup(0);
        ::close(next);
        FileHandle handle;
        handle.open(CString(path.c_str()), Write | Create, nullptr);
        // Makes sure that the file opened, that the handle really has the predicted descriptor and
        // that its writes were restricted. Otherwise the child returns "no filter", which fails
        // the comparison below instead of passing without a test.
        if (handle.getFileInfo().getEof() != 0 || ::fcntl(next, F_GETFD) < 0 || !makeWritesTakeNothing(next))
            return std::string("no filter");
        ::alarm(5); // ends a child that tries for ever
        // A write that accepts no bytes makes no progress, so repeating it would not end. The
        // handle reports EIO, which is 5, instead.
        Thrown thrown = thrownBy([&] { handle.write("abc", 3); });
        return thrown.text + " " + std::to_string(thrown.status);
    });
    EXPECT_EQ(result, "IOException, status = EIO 5");
}

TEST_F(FileHandleTest, CreatedFilesGetPermissionsFromTheAttributes) {
    // A known mask makes the expected permissions independent of the caller's: 0666 without the
    // bits of 022 is 0644, while 0640 and 0604 lose nothing. Without attributes the file gets
    // 0600. The old mask is restored at the end because it belongs to the whole process.
    mode_t oldMask = ::umask(022);
    struct {
        Ptr<const SecurityAttr> attr;
        unsigned expected;
    } rows[] = {
        {nullptr, 0600},
        {new SecurityAttr(-1, -1, 0640), 0640},
        {new SecurityAttr(-1, -1, S_IFREG | 0604), 0604},         // type bits of a read mode word are ignored
        {new SecurityAttr(::geteuid(), ::getegid(), 0666), 0644}, // the umask applies; no owner change
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(index);
        std::string path = _scratch / ("created" + std::to_string(index++));
        FileHandle handle;
        handle.open(CString(path.c_str()), Write | Create, row.attr);
        struct stat status;
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        // The mask removes the file type, which stat returns in the same word.
        EXPECT_EQ(status.st_mode & 07777, row.expected);
    }
    ::umask(oldMask);
}

TEST_F(FileHandleTest, CreatedFilesGetTheOwnerFromTheAttributesAsRoot) {
    if (!runningAsRoot())
        GTEST_SKIP() << "changing a file's owner needs root";
    std::string path = _scratch / "owned";
    FileHandle handle;
    // An id of -1 leaves that side alone, so the user changes and the group stays that of the
    // process.
    handle.open(CString(path.c_str()), Write | Existing | Create, new SecurityAttr(NobodyId, -1, 0600));
    struct stat status;
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, static_cast<uid_t>(NobodyId));
    EXPECT_EQ(status.st_gid, ::getegid());

    // An existing file is not created by this call and keeps its owner.
    FileHandle again;
    // Attributes apply to a file that this call creates. Here the file is already there, so the
    // request for user 0 has no effect.
    again.open(CString(path.c_str()), Write | Existing | Create, new SecurityAttr(0, 0, 0600));
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, static_cast<uid_t>(NobodyId));
}

// Another process creates the file just as a create-or-open with another owner runs: the file is its,
// so the open must neither count it as new nor remove it when the owner cannot be changed.
TEST_F(FileHandleTest, AFileCreatedMeanwhileByAnotherIsOpenedAsExisting) {
    if (!runningAsRoot())
        GTEST_SKIP() << "becoming nobody needs root";
    std::string path = pathForNobody("contested");
    // Nobody may not give a file to user 0, so an open that wrongly takes the other's file for its
    // own would try that, fail and remove it. The race is repeated for up to a second or 20000
    // rounds and stops at the first loss.
    std::string result = runAsNobody([&] {
        int rounds = 0, lost = 0;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (; rounds < 20000 && lost == 0 && std::chrono::steady_clock::now() < end; rounds++) {
            ::unlink(path.c_str());
            // Both sides start from this flag, so their opens run as close together as possible.
            std::atomic<bool> go{false};
            // Stays 0 when the other thread's exclusive create fails because the handle's open
            // came first. Such a round is not counted as a loss. The value is read after the join,
            // so it needs no atomic.
            ino_t othersFile = 0;
            std::thread other([&] {
                while (!go)
                    ;
                int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                struct stat status;
                if (descriptor >= 0 && ::fstat(descriptor, &status) == 0)
                    othersFile = status.st_ino;
                ::close(descriptor);
            });
            FileHandle handle;
            go = true;
            // The outcome is not checked, since either one is legitimate: the open finds the
            // other's file and succeeds, or it creates its own and fails to change the owner.
            thrownBy([&] {
                handle.open(CString(path.c_str()), Write | Existing | Create, new SecurityAttr(0, -1, 0600));
            });
            other.join();
            struct stat status;
            // A loss means that the other thread did create the file, but the path is now gone or
            // leads to a different inode.
            if (othersFile != 0 && (::stat(path.c_str(), &status) != 0 || status.st_ino != othersFile))
                lost++;
        }
        return "lost " + std::to_string(lost) + " in " + std::to_string(rounds) + " rounds";
    });
    // The number of rounds depends on the machine, so just the count of losses is compared.
    EXPECT_TRUE(result.starts_with("lost 0 in ")) << result;
}

TEST_F(FileHandleTest, AFailedOwnerChangeRemovesTheNewFileAndClosesTheHandle) {
    if (!runningAsRoot())
        GTEST_SKIP() << "becoming nobody needs root";
    std::string path = pathForNobody("given-away");
    std::string result = runAsNobody([&] {
        int nextDescriptor = ::dup(0);
        ::close(nextDescriptor);
        FileHandle handle;
        // Creating the file succeeds, and the change to user 0 is then refused with EPERM. The
        // open has to undo both the file and the descriptor.
        Thrown thrown = thrownBy(
            [&] { handle.open(CString(path.c_str()), Write | Create, new SecurityAttr(0, -1, 0600)); });
        // Any trace left behind is appended to the message, so the one comparison in the parent
        // checks the error and the clean-up together.
        std::string report = thrown.type + ": " + thrown.text;
        if (handle.isOpen())
            report += "; handle open";
        if (pathExists(path))
            report += "; file left";
        int probe = ::dup(0);
        if (probe != nextDescriptor)
            report += "; descriptor leaked";
        return report;
    });
    EXPECT_EQ(result,
              "IOException: Error setting ownership of \"" + path + "\" to uid=0, gid=-1, status = EPERM");
}

TEST_F(FileHandleTest, ProbeModeFailsAtOnceWhileAnotherProcessHoldsTheLock) {
    std::string path = existing("daemon.pid", "1234\n");
    LockHolder holder(path);
    FileHandle handle;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(thrownBy([&] { handle.open(CString(path.c_str()), ProbeLock, nullptr); }),
              (Thrown{"IOException", "Error opening (locking) " + path + ", status = EAGAIN", 11}));
    // The child keeps the lock until this test ends, so an open that waited would hang. The
    // generous limit of two seconds allows for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(handle.isOpen());
    // Shows that the refusal came while the lock was still held.
    EXPECT_FALSE(holder.hasReleased());
}

TEST_F(FileHandleTest, WaitModeBlocksUntilTheOtherProcessReleasesTheLock) {
    std::string path = existing("daemon.pid", "1234\n");
    LockHolder holder(path);
    // The open blocks this thread, so another one has to let the lock go.
    std::thread releaser([&] {
        // Gives the open below time to block before the lock goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.release();
    });
    FileHandle handle;
    auto start = std::chrono::steady_clock::now();
    Thrown thrown = thrownBy([&] { handle.open(CString(path.c_str()), AwaitLock, nullptr); });
    auto waited = std::chrono::steady_clock::now() - start;
    // Asked directly after the open returns. Had it not waited, the releaser would still be asleep
    // and no 'R' would be in the pipe.
    bool releasedBeforeOpenReturned = holder.hasReleased();
    // The join comes before the checks, because destroying a thread that was not joined ends the
    // program. thrownBy catches a failure of the open, so this line is reached in that case too.
    releaser.join();
    EXPECT_EQ(thrown.type, "none") << thrown;
    EXPECT_TRUE(releasedBeforeOpenReturned);
    // The clock starts after the releaser thread does, so part of its 300 ms may already be over.
    // The limit of 250 ms leaves room for that.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_EQ(readAll(handle), "1234\n");
}

TEST_F(FileHandleTest, AWaitForTheLockIsNotRetriedWhenASignalInterruptsIt) {
    std::string path = existing("daemon.pid");
    LockHolder holder(path);
    FileHandle handle;
    InterruptingTimer timer(100);
    // The holder does not let go during this test, so an open that retried after the signal would
    // wait for ever. The interruption must come out as EINTR, unlike in read, which carries on.
    EXPECT_EQ(thrownBy([&] { handle.open(CString(path.c_str()), AwaitLock, nullptr); }),
              (Thrown{"IOException", "Error opening (locking) " + path + ", status = EINTR", EINTR}));
    EXPECT_EQ(timer.signalsSeen(), 1);
    EXPECT_FALSE(handle.isOpen());
}

TEST_F(FileHandleTest, ReadIsRetriedWhenASignalInterruptsIt) {
    std::string fifo = _scratch / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    pid_t writer = ::fork();
    if (writer == 0) {
        // Opening a FIFO for writing blocks until a reader opens it, and the other way round, so
        // the two processes meet here before the delay starts.
        int descriptor = ::open(fifo.c_str(), O_WRONLY);
        ::usleep(300 * 1000); // long after the signal below
        ::write(descriptor, "late", 4);
        ::_exit(0);
    }
    FileHandle handle;
    handle.open(CString(fifo.c_str()), 0, nullptr);
    char buffer[8];
    int count;
    {
        InterruptingTimer timer(100);
        // The signal arrives while the FIFO is still empty. The read must go back to waiting and
        // return the four bytes of "late", not an EINTR failure.
        count = handle.read(buffer, sizeof buffer);
        EXPECT_EQ(timer.signalsSeen(), 1);
    }
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(buffer, 4), "late");
    int status;
    ::waitpid(writer, &status, 0);
}

// The lock belongs to the open file and not to the process, as flock locks do, so two handles in
// one process exclude each other just like two processes.
TEST_F(FileHandleTest, LocksConflictBetweenHandlesOfOneProcess) {
    std::string path = existing("locked");
    CString name(path.c_str());
    struct {
        int firstMode;
        int secondMode;
        bool secondOpens;
    } rows[] = {
        {LockShared, LockShared, true},
        {LockShared, LockExclusive, false},
        {LockExclusive, LockShared, false},
        {LockExclusive | LockShared, LockShared, false}, // exclusive wins when both are given
        {ProbeLock, ProbeLock, false},                   // a read-only handle holds an exclusive lock
        {0, ProbeLock, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.firstMode << " then " << row.secondMode);
        // Declared inside the loop so that their destructors drop the locks before the next row
        // opens the same file.
        FileHandle first, second;
        first.open(name, row.firstMode, nullptr);
        Thrown thrown = thrownBy([&] { second.open(name, row.secondMode, nullptr); });
        EXPECT_EQ(second.isOpen(), row.secondOpens) << thrown;
        if (!row.secondOpens) {
            // Without LockWait a conflict fails at once with EAGAIN.
            EXPECT_EQ(thrown.status, EAGAIN);
        }
    }
    // The destructors above released every lock.
    FileHandle last;
    // This open waits, so a lock left over from the rows would show as a test that does not end.
    last.open(name, ProbeLock | LockWait, nullptr);
    EXPECT_TRUE(last.isOpen());
}

TEST_F(FileHandleTest, ReleaseHandsOverTheDescriptorWithItsLock) {
    std::string path = existing("released");
    CString name(path.c_str());
    FileHandle handle;
    handle.open(name, ProbeLock, nullptr);
    // The handle is closed from here on, but the lock stays with the descriptor, which the test
    // now has to close.
    int descriptor = handle.release();
    EXPECT_FALSE(handle.isOpen());
    handle.close(); // does nothing now
    EXPECT_EQ(::fcntl(descriptor, F_GETFD), FD_CLOEXEC);

    FileHandle other;
    // The raw descriptor alone still keeps others out. Once it is closed, the same handle opens,
    // which also shows that a failed open leaves a handle usable.
    EXPECT_EQ(thrownBy([&] { other.open(name, ProbeLock, nullptr); }).status, EAGAIN);
    ::close(descriptor);
    other.open(name, ProbeLock, nullptr);
    EXPECT_TRUE(other.isOpen());
}

TEST_F(FileHandleTest, SwapHandleExchangesModeAndDescriptor) {
    std::string first = existing("one", "1");
    std::string second = existing("two", "22");
    FileHandle a, b, closed;
    a.open(CString(first.c_str()), 0, nullptr);
    b.open(CString(second.c_str()), Write | Existing, nullptr);
    // Mode and descriptor have to move together: a now has the write mode and reads "22", and b is
    // read-only and reads "1".
    a.swapHandle(b);
    EXPECT_EQ(a.getOpenMode(), Write | Existing);
    EXPECT_EQ(b.getOpenMode(), 0);
    EXPECT_EQ(readAll(a), "22");
    EXPECT_EQ(readAll(b), "1");
    // Swapping with a closed handle works as a transfer: the descriptor moves over and a is left
    // closed.
    closed.swapHandle(a);
    EXPECT_FALSE(a.isOpen());
    EXPECT_TRUE(closed.isOpen());
}

TEST_F(FileHandleTest, StandardHandlesAreDuplicates) {
    struct {
        FileHandle::StandardFileHandle which;
        int mode;
    } rows[] = {{FileHandle::StdIn, 0}, {FileHandle::StdOut, Write}, {FileHandle::StdErr, Write}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.which);
        FileHandle handle;
        handle.open(row.which);
        EXPECT_EQ(handle.getOpenMode(), row.mode);
        struct stat mine, standard;
        ASSERT_EQ(::fstat(handle.release(), &mine), 0);
        ASSERT_EQ(::fstat(row.which, &standard), 0);
        // Equal inode numbers show that the duplicate refers to the same file as the standard
        // descriptor.
        EXPECT_EQ(mine.st_ino, standard.st_ino);
    }
    FileHandle out;
    out.open(FileHandle::StdOut);
    out.close();
    // fcntl would return -1 if descriptor 1 were gone. The 0 also shows that it did not get the
    // close-on-exec flag.
    EXPECT_EQ(::fcntl(1, F_GETFD), 0) << "closing the duplicate closed standard output";

    FileHandle unknown;
    // The value 3 is no standard handle and has no name to print, so the message begins with a
    // blank.
    EXPECT_EQ(thrownBy([&] { unknown.open(static_cast<FileHandle::StandardFileHandle>(3)); }),
              (Thrown{"IOException", " unavailable, status = EBADF", 9}));
}

TEST_F(FileHandleTest, MissingOrExhaustedStandardHandlesFail) {
    // Closing descriptor 0 and lowering the limit cannot be allowed to reach the other tests, so
    // both happen in a child.
    std::string result = runInChild([] {
        ::close(0);
        FileHandle handle;
        std::string report = thrownBy([&] { handle.open(FileHandle::StdIn); }).text;
        // A limit of 3 permits the numbers 0, 1 and 2. Number 0 was closed above and is filled
        // again below, so duplicating stderr finds no free number and fails with EMFILE, while the
        // closed stdin failed with EBADF.
        struct rlimit limit = {3, 3};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::dup2(1, 0); // no free descriptor below the limit is left
        return report + " | " + thrownBy([&] { handle.open(FileHandle::StdErr); }).text;
    });
    EXPECT_EQ(
        result,
        "stdin unavailable, status = EBADF | Unable to duplicate stderr file descriptor, status = EMFILE");
}

TEST_F(FileHandleTest, ResourcesAreOneFileHandle) {
    // A handle counts as one open file and claims no processes or threads.
    EXPECT_STREQ(FileHandle::getMaxResources().toString().pointer, "nproc=0, nofile=1, threads=0");
}

} // namespace
