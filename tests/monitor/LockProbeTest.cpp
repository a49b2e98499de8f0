// The lock probe against files the test arranges in the sandbox's /run: the
// same answer whether the file is opened and locked, or only looked up in the
// kernel's table of locks, and the pid-file and supervisor rules on top of it.

#include "LockProbe.h"
#include "MonitorTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

const char* const path = "/run/probed";

// A descriptor of path that holds a flock of the given operation while it lives.
class HeldLock {
public:
    explicit HeldLock(int operation) : _fd(open(path, O_RDONLY | O_CLOEXEC)) {
        EXPECT_GE(_fd, 0);
        EXPECT_EQ(flock(_fd, operation | LOCK_NB), 0);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() { close(_fd); }

private:
    int _fd;
};

// Readable in test failures; in the order of LockProbe::State.
const char* stateName(LockProbe::State state) {
    static const char* const names[] = {"absent", "free", "held", "error"};
    return names[state];
}

class LockProbeTest : public testing::Test {
protected:
    void SetUp() override {
        if (Sandbox::isActive())
            Sandbox::reset();
    }
};

TEST_F(LockProbeTest, OpenedOrNotTheAnswerIsTheSame) {
    SANDBOX_OR_SKIP();
    const struct {
        const char* what;
        std::function<std::shared_ptr<HeldLock>()> arrange;
        LockProbe::State state;
    } cases[] = {
        {"no file", [] { return nullptr; }, LockProbe::Absent},
        {"nobody holds it",
         [] {
             writeFile(path, "1\n");
             return nullptr;
         },
         LockProbe::Free},
        {"an exclusive lock",
         [] {
             writeFile(path, "1\n");
             return std::make_shared<HeldLock>(LOCK_EX);
         },
         LockProbe::Held},
        {"a shared lock",
         [] {
             writeFile(path, "1\n");
             return std::make_shared<HeldLock>(LOCK_SH);
         },
         LockProbe::Held},
        {"a FIFO nobody writes to",
         [] {
             mkfifo(path, 0644);
             return nullptr;
         },
         LockProbe::Free},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        unlink(path);
        const std::shared_ptr<HeldLock> held = row.arrange();
        const LockProbe opened = probeLock(path);
        const LockProbe unopened = probeLockWithoutOpening(path);
        EXPECT_STREQ(stateName(opened.state), stateName(row.state)) << "error " << opened.error;
        EXPECT_STREQ(stateName(unopened.state), stateName(row.state)) << "error " << unopened.error;
        const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        const LockProbe unlocked = probeLockWithoutLocking(descriptor);
        EXPECT_STREQ(stateName(unlocked.state), stateName(row.state)) << "error " << unlocked.error;
        close(descriptor);
    }
}

// A pid file is live only while the process it names has it open.
TEST_F(LockProbeTest, PidFileIsLiveOnlyForItsHolder) {
    SANDBOX_OR_SKIP();
    ASSERT_TRUE(writeFile(path, "1\n"));
    struct stat file;
    ASSERT_EQ(stat(path, &file), 0);
    ChildProcess stranger([] {
        pause();
        return 0;
    });
    pid_t ended;
    {
        ChildProcess gone([] { return 0; });
        ASSERT_TRUE(gone.wait(5000));
        ended = gone.pid();
    }
    EXPECT_EQ(processHoldsFile(stranger.pid(), file), FileHolding::NotOpen);
    EXPECT_EQ(processHoldsFile(ended, file), FileHolding::NotOpen);
    EXPECT_EQ(processHoldsFile(getpid(), file), FileHolding::NotOpen);

    LockedPidFile ours(path, getpid());
    EXPECT_EQ(processHoldsFile(getpid(), file), FileHolding::Open);
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    EXPECT_STREQ(stateName(probePidFile(descriptor, getpid()).state), "held");
    EXPECT_STREQ(stateName(probePidFile(descriptor, stranger.pid()).state), "free");
    close(descriptor);
}

// Readable in test failures; in the order of FileHolding.
const char* holdingName(FileHolding holding) {
    static const char* const names[] = {"open", "not open", "unknown", "failed"};
    return names[static_cast<int>(holding)];
}

// Descriptors that cannot be read are no answer: "unknown" where reading them
// is refused, "failed" with the errno where they could not be read, and "not
// open" for a process that is gone.
TEST_F(LockProbeTest, DescriptorsThatCannotBeReadAreNoAnswer) {
    SANDBOX_OR_SKIP();
    LockedPidFile ours(path, getpid());
    struct stat file;
    ASSERT_EQ(stat(path, &file), 0);
    pid_t ended;
    {
        ChildProcess gone([] { return 0; });
        ASSERT_TRUE(gone.wait(5000));
        ended = gone.pid();
    }
    const pid_t holder = getpid();
    const auto noDescriptorLeft = [] {
        const int lowest = dup(STDIN_FILENO);
        close(lowest);
        return monitortest::withDescriptorLimit(lowest)();
    };
    const struct {
        const char* what;
        std::function<bool()> prepare;
        pid_t pid;
        std::string answer;
    } cases[] = {
        {"nobody, /proc hidepid=2, the holder", monitortest::asNobodyWithProcessesHidden, holder, "unknown"},
        {"nobody, /proc hidepid=2, a process that is gone", monitortest::asNobodyWithProcessesHidden, ended,
         "not open"},
        {"no descriptor left", noDescriptorLeft, holder, "failed EMFILE"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        ChildProcess check([&] {
            if (!row.prepare())
                return 98;
            const FileHolding holding = processHoldsFile(row.pid, file);
            const int error = errno;
            printf("%s", holdingName(holding));
            if (holding == FileHolding::Failed)
                printf(" %s", error == EMFILE ? "EMFILE" : strerror(error));
            return 0;
        });
        const ProcessResult result = check.finish(5000);
        EXPECT_EQ(result.describe(), "exited with status 0");
        EXPECT_EQ(result.out, row.answer);
    }
}

// The supervisor's pid is given only while its lock is held by a process
// that has the file open, the one the file names, and, for root, the file is
// the monitor's own.
TEST_F(LockProbeTest, SupervisorPidOnlyWhileTrusted) {
    SANDBOX_OR_SKIP();
    const pid_t holder = getpid();
    const struct {
        const char* what;
        mode_t mode;
        bool locked;
        bool namesHolder; // else a pid that has not opened the file
        const char* state;
        bool trusted;
    } cases[] = {
        {"held, root's alone", 0600, true, true, "held", true},
        {"free", 0600, false, true, "free", false},
        {"held, open to others", 0644, true, true, "held", false},
        {"held, naming a process without the file open", 0600, true, false, "held", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        unlink(path);
        const pid_t named = row.namesHolder ? holder : 4321;
        ASSERT_TRUE(writeFile(path, std::to_string(named) + "\n"));
        ASSERT_EQ(chmod(path, row.mode), 0);
        std::unique_ptr<HeldLock> held = row.locked ? std::make_unique<HeldLock>(LOCK_EX) : nullptr;
        const SupervisorProbe probe = probeSupervisor(path);
        EXPECT_STREQ(stateName(probe.lock.state), row.state);
        EXPECT_EQ(probe.supervisor, row.trusted ? named : 0);
        EXPECT_FALSE(probe.unreadable);
    }
}

} // namespace
