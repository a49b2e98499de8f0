/*
 * Sets up conditions that file and socket tests need and reports outcomes as plain values: scratch
 * directories, interrupted calls, lowered limits, and work done in a forked child. The classes tie
 * their effect to their lifetime, so leaving the scope undoes it. The timer counts signals in one
 * global that its constructor resets, so only one timer may live at a time. Both ways of running a
 * body in a child share one fork helper, which brings the body's text back through a pipe.
 */
#include "FileTestSupport.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <typeinfo>

#include "lib/IOException.h"

namespace {

// A result other than 0 ends the nftw walk, so the first entry that cannot be removed leaves the
// remaining ones in place.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}

volatile sig_atomic_t alarmsSeen = 0;

// A repeating timer stops itself after this many signals, so that a wait that each signal starts
// afresh still ends.
constexpr int RepeatedAlarmsLimit = 40;

void countAlarm(int) {
    alarmsSeen = alarmsSeen + 1;
    if (alarmsSeen == RepeatedAlarmsLimit) {
        struct itimerval off = {};
        ::setitimer(ITIMER_REAL, &off, nullptr);
    }
}

// On failure the demangler returns null and the mangled name is used instead; free accepts that
// null. On success the buffer comes from malloc and belongs to this function.
std::string demangle(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string result = status == 0 ? name : type.name();
    std::free(name);
    return result;
}

void writeAll(int descriptor, const std::string& text) {
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        // A write may take only part of the text: if 4096 of 10000 bytes go out, the next round
        // offers the other 5904.
        ssize_t count = ::write(descriptor, data, left);
        if (count <= 0)
            return;
        data += count;
        left -= count;
    }
}

std::string runForked(const std::function<std::string()>& body, bool becomeNobody) {
    int channel[2];
    if (::pipe(channel) != 0)
        return "pipe failed";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string result;
        // The uid goes last, because a process that has given up root may no longer change its
        // groups.
        if (becomeNobody &&
            (::setgroups(0, nullptr) != 0 || ::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0)) {
            result = "could not become nobody";
        } else {
            try {
                result = body();
            } catch (const std::exception& exception) {
                result = "exception: " + demangle(typeid(exception)) + ": " + exception.what();
            }
        }
        // The child leaves through _exit, so the copied test process runs no exit handlers and
        // does not flush inherited stdio buffers a second time.
        writeAll(channel[1], result);
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[4096];
    ssize_t count;
    // Read to the end before waiting: a child with more text than the pipe holds blocks until
    // someone reads. The end comes only because the parent has closed its own writing end.
    while ((count = ::read(channel[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, count);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The status is the raw wait status, so an exit code of 1 shows as 256 and a death by signal 9
    // as 9.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result += " (child ended with wait status " + std::to_string(status) + ")";
    return result;
}

} // namespace

ScratchDirectory::ScratchDirectory() {
    // An array, not a pointer to a literal, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/rozadezod-test-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    _path = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    // FTW_PHYS: links are removed, never followed.
    ::nftw(_path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Clauses are tried in order, so the one that can read a status stands first. Anything thrown that
// matches neither clause passes on to the caller.
Thrown thrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const IOException& exception) {
        return {demangle(typeid(exception)), exception.what(), exception.getStatus().getCode()};
    } catch (const std::exception& exception) {
        return {demangle(typeid(exception)), exception.what(), -1};
    }
    return {"none", "", -1};
}

void writeFile(const std::string& path, const std::string& text) {
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (descriptor < 0)
        throw std::runtime_error("cannot write " + path);
    writeAll(descriptor, text);
    ::close(descriptor);
}

// A dangling link counts as present. False also comes back when a directory on the way may not be
// searched.
bool pathExists(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

bool runningAsRoot() {
    return ::geteuid() == 0;
}

// The handler must stand before the timer starts, since the default action of SIGALRM ends the
// process. A first delay of 0 leaves the timer disarmed, whatever the interval.
InterruptingTimer::InterruptingTimer(int milliseconds, int interval) {
    alarmsSeen = 0;
    struct sigaction action = {};
    action.sa_handler = countAlarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: the blocked call fails with EINTR
    ::sigaction(SIGALRM, &action, &_oldAction);
    struct itimerval timer = {};
    // The microseconds field must stay below a million, so 1500 ms becomes 1 s and 500000 us.
    timer.it_value.tv_sec = milliseconds / 1000;
    timer.it_value.tv_usec = milliseconds % 1000 * 1000;
    timer.it_interval.tv_sec = interval / 1000;
    timer.it_interval.tv_usec = interval % 1000 * 1000;
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

// Disarm first: an alarm arriving after the old handler is back could end the process.
InterruptingTimer::~InterruptingTimer() {
    struct itimerval off = {};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &_oldAction, nullptr);
}

int InterruptingTimer::signalsSeen() const {
    return alarmsSeen;
}

bool makeWritesTakeNothing(int descriptor) {
    constexpr unsigned takeNothing = SECCOMP_RET_ERRNO | 0; // an "error" of 0 is a result of 0
    // A write jumps over the sendto test to the descriptor check, and a sendto falls through to
    // it. Other calls skip three steps to the final allow, so writev and sendmsg still work.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_write, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_sendto, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(descriptor), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, takeNothing),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {sizeof filter / sizeof filter[0], filter};
    // Without no_new_privs the kernel refuses a filter from an unprivileged process. Neither
    // setting can be taken back.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

std::string runAsNobody(const std::function<std::string()>& body) {
    return runForked(body, true);
}

std::string runInChild(const std::function<std::string()>& body) {
    return runForked(body, false);
}

ResourceLimit::ResourceLimit(int resource, rlim_t limit) : _resource(resource) {
    if (::getrlimit(resource, &_old) != 0)
        throw std::runtime_error("getrlimit failed");
    // Starting from the old values keeps the hard limit, which lets the destructor raise the soft
    // limit again without privilege. A limit above the hard one makes setrlimit fail.
    struct rlimit lowered = _old;
    lowered.rlim_cur = limit;
    if (::setrlimit(resource, &lowered) != 0)
        throw std::runtime_error("setrlimit failed");
}

ResourceLimit::~ResourceLimit() {
    ::setrlimit(_resource, &_old);
}
