// Helpers of the file, file-handle and socket tests: scratch directories, what a call throws, and running
// a piece of a test in a child process as the unprivileged user nobody.
//
// Independent of the library's own file operations, so that a fault there cannot hide itself. Each helper
// is used by one test thread at a time.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <functional>
#include <ostream>
#include <string>

// A fresh directory below /tmp, removed with everything in it on destruction.
class ScratchDirectory {
public:
    ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory();

    const std::string& path() const { return _path; }

    // path() + "/" + name.
    std::string operator/(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

// What a call threw: the exception's dynamic class, its what() text and, for an IOException, its status
// (-1 otherwise). A call that throws nothing gives the class "none".
struct Thrown {
    std::string type;
    std::string text;
    int status = -1;

    friend bool operator==(const Thrown&, const Thrown&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Thrown& thrown) {
        return out << thrown.type << " \"" << thrown.text << "\" status " << thrown.status;
    }
};
Thrown thrownBy(const std::function<void()>& call);

// Writes text to a new file (or replaces the file's contents) with the system's own calls.
void writeFile(const std::string& path, const std::string& text);

// Whether something stands at path (symbolic links not followed).
bool pathExists(const std::string& path);

// Whether the tests run as root, which the tests of ownership and of the nobody user need.
bool runningAsRoot();

// Sends this process one SIGALRM after the given time, and then one every interval milliseconds unless
// that is 0 (up to 40 signals in all), with a handler installed without SA_RESTART, so that a system call
// blocked at that moment fails with EINTR. The destructor disarms the timer and puts the old handler back.
class InterruptingTimer {
public:
    explicit InterruptingTimer(int milliseconds, int interval = 0);
    InterruptingTimer(const InterruptingTimer&) = delete;
    InterruptingTimer& operator=(const InterruptingTimer&) = delete;
    ~InterruptingTimer();

    // How many signals the handler has seen.
    int signalsSeen() const;

private:
    struct sigaction _oldAction;
};

// Keeps the soft limit of resource (RLIMIT_FSIZE, RLIMIT_NOFILE, ...) at limit while it lives, and then
// puts the old one back; the hard limit stays.
class ResourceLimit {
public:
    ResourceLimit(int resource, rlim_t limit);
    ResourceLimit(const ResourceLimit&) = delete;
    ResourceLimit& operator=(const ResourceLimit&) = delete;
    ~ResourceLimit();

private:
    int _resource;
    struct rlimit _old;
};

// From now on, write and send calls of this process on descriptor return 0 without writing anything, as a
// device that takes nothing would (a seccomp filter). Meant for a child process; false if it failed.
bool makeWritesTakeNothing(int descriptor);

// The uid and gid of nobody.
constexpr int NobodyId = 65534;

// Runs body in a forked child that has become nobody (groups, gid, uid) and returns what body returned,
// or a text that tells how the child failed ("exception: ..." for an escaping exception). Needs root.
std::string runAsNobody(const std::function<std::string()>& body);

// Runs body in a forked child as the current user and returns its result as runAsNobody does.
std::string runInChild(const std::function<std::string()>& body);
