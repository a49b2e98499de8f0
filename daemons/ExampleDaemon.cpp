// An example daemon that behaves like ruvud or zolthttpd towards the monitor:
// it locks its pid file with flock and writes its pid there, ruvud also
// serves the command socket, and SIGTERM or SIGINT end it with status 0.
//
// What each start of the daemon does is read from ZOLT_EXAMPLE_PLAN, a comma
// separated list with one step per start (the last step repeats):
//   serve           come up and run until SIGTERM or SIGINT (exit 0)
//   exit:N@MS       come up, then exit with status N after MS milliseconds
//   crash:N@MS      come up, then die of signal N after MS milliseconds
//   stubborn        come up and ignore SIGTERM (ends only by SIGKILL)
//   frail           come up and die of SIGTERM, left at its default action
//   slow:MS         wait MS milliseconds before coming up, then serve
//   mute            ruvud: accept on the command socket but never answer
//   curt            ruvud: accept and close at once, without a word
//   nosocket        ruvud: serve without ever creating the command socket
//   deaf            ruvud: bind the command socket but never listen on it
// ZOLT_EXAMPLE_IGNORE_TERM=1 makes every step ignore SIGTERM. SIGHUP and
// SIGUSR1 are logged as "received signal N", once per wake-up.
// The number of starts so far is kept in ZOLT_EXAMPLE_COUNTER (default
// /var/run/<name>.starts). Events go to the system log as <name>, starting
// with the descriptors the daemon inherited; each line ends in " @" and the
// CLOCK_MONOTONIC time in milliseconds, so that tests measure intervals from
// when things happened, not from when they read the line. The pid file and
// the command socket are those of the monitor's daemon table.
#include "DaemonTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const daemonName = EXAMPLE_DAEMON_NAME;
const DaemonInfo& thisDaemon = *findDaemonByExactWord(daemonName);

volatile sig_atomic_t stopSignal = 0;
volatile sig_atomic_t receivedHangup = 0;
volatile sig_atomic_t receivedUser1 = 0;

struct Step {
    std::string action = "serve";
    int argument = 0;
    int delayMs = 0;
};

long long nowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Logs the line with the moment it happened behind it.
__attribute__((format(printf, 2, 3))) void note(int priority, const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    syslog(priority, "%s @%lld", text, nowMs());
}

[[noreturn]] void fail(const char* what) {
    note(LOG_ERR, "%s: %s", what, strerror(errno));
    _exit(1);
}

// The mask the daemon runs with: its signals are blocked except while it
// waits, so one that comes between the check of its flags and the wait is
// not lost but ends the wait.
sigset_t unblockedMask;

void blockHandledSignals() {
    sigset_t handled;
    sigemptyset(&handled);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1})
        sigaddset(&handled, signal);
    sigprocmask(SIG_BLOCK, &handled, &unblockedMask);
}

// Waits up to timeoutMs (-1: without limit) for listener (-1: none) to be
// readable or a signal to come; true when the listener is readable.
bool waitForEvent(int listener, int timeoutMs) {
    timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    pollfd watched{listener, POLLIN, 0};
    return ppoll(&watched, listener >= 0 ? 1 : 0, timeoutMs < 0 ? nullptr : &timeout, &unblockedMask) > 0;
}

// Counts this start in the counter file and returns its number, from 0.
int countStart() {
    const char* configured = getenv("ZOLT_EXAMPLE_COUNTER");
    std::string path = configured ? configured : "/var/run/" + std::string(daemonName) + ".starts";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("error opening start counter");
    char text[32] = {};
    ssize_t got = pread(fd, text, sizeof text - 1, 0);
    int starts = got > 0 ? atoi(text) : 0;
    int length = snprintf(text, sizeof text, "%d\n", starts + 1);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, text, length, 0) != length)
        fail("error writing start counter");
    close(fd);
    return starts;
}

// "exit:1@300" -> {exit, 1, 300}; "slow:2000" -> {slow, 2000, 0}.
Step parseStep(const std::string& text) {
    Step step;
    size_t colon = text.find(':');
    size_t at = text.find('@');
    step.action = text.substr(0, std::min(colon, at));
    if (colon != std::string::npos)
        step.argument = atoi(text.c_str() + colon + 1);
    if (at != std::string::npos)
        step.delayMs = atoi(text.c_str() + at + 1);
    return step;
}

Step stepForThisStart() {
    const char* plan = getenv("ZOLT_EXAMPLE_PLAN");
    std::vector<std::string> steps;
    std::string rest = plan && *plan ? plan : "serve";
    for (size_t comma; (comma = rest.find(',')) != std::string::npos; rest.erase(0, comma + 1))
        steps.push_back(rest.substr(0, comma));
    steps.push_back(rest);
    size_t start = static_cast<size_t>(countStart());
    return parseStep(steps[std::min(start, steps.size() - 1)]);
}

void sleepMs(int ms) {
    for (long long end = nowMs() + ms; !stopSignal && nowMs() < end;)
        waitForEvent(-1, static_cast<int>(end - nowMs()));
}

// Takes the pid-file lock (held until the process ends) and writes the pid.
void lockPidFile() {
    int fd = open(thisDaemon.pidFile, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("error opening pid file");
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        fail("error locking pid file");
    char text[32];
    int length = snprintf(text, sizeof text, "%d\n", static_cast<int>(getpid()));
    if (ftruncate(fd, 0) != 0 || pwrite(fd, text, length, 0) != length)
        fail("error writing pid file");
}

int listenOnCommandSocket(bool listens) {
    const std::string socketPath = thisDaemon.commandSocket;
    mkdir(socketPath.substr(0, socketPath.rfind('/')).c_str(), 0755);
    unlink(thisDaemon.commandSocket);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, thisDaemon.commandSocket, sizeof address.sun_path - 1);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        fail("error binding the command socket");
    if (!listens)
        return -1; // the socket file stays, but connections are refused
    if (listen(fd, 16) != 0)
        fail("error listening on command socket");
    return fd;
}

// Greets each client of the command socket and closes the connection; a
// mute daemon keeps the connections open without a word.
void serveClient(int listener, const std::string& action, std::vector<int>& silentClients) {
    int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    if (action == "mute") {
        silentClients.push_back(client);
        return;
    }
    if (action != "curt") {
        static const char greeting[] = "QVcmd004\n";
        // A client that has gone already must not end the daemon with SIGPIPE.
        ssize_t ignored = send(client, greeting, sizeof greeting - 1, MSG_NOSIGNAL);
        (void)ignored;
    }
    close(client);
}

void onStopSignal(int signal) {
    stopSignal = signal;
}

// Only noted: a daemon that is told to reload has nothing to reload.
void onOtherSignal(int signal) {
    if (signal == SIGHUP)
        receivedHangup = 1;
    else
        receivedUser1 = 1;
}

void logReceivedSignals() {
    if (receivedHangup) {
        receivedHangup = 0;
        note(LOG_INFO, "received signal %d", SIGHUP);
    }
    if (receivedUser1) {
        receivedUser1 = 0;
        note(LOG_INFO, "received signal %d", SIGUSR1);
    }
}

void installHandlers(bool stubborn) {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigaction(SIGINT, &action, nullptr);
    if (stubborn)
        signal(SIGTERM, SIG_IGN);
    else
        sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = onOtherSignal;
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGUSR1, &action, nullptr);
}

// The descriptors this process was started with, as "0 1 2"; the monitor
// must hand on no other.
std::string inheritedDescriptors() {
    std::string list;
    DIR* directory = opendir("/proc/self/fd");
    if (!directory)
        return "unknown";
    int own = dirfd(directory);
    std::vector<int> numbers;
    while (dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.' && atoi(entry->d_name) != own)
            numbers.push_back(atoi(entry->d_name));
    }
    closedir(directory);
    std::sort(numbers.begin(), numbers.end());
    for (int number : numbers) {
        // Two appends: g++ 12 at -O3 warns falsely (-Wrestrict) on "literal" + std::string&&.
        if (!list.empty())
            list += ' ';
        list += std::to_string(number);
    }
    return list;
}

// Runs until a stop signal or, when endAtMs is set, until that moment.
void run(int listener, const std::string& action, long long endAtMs) {
    std::vector<int> silentClients;
    while (!stopSignal) {
        int timeout = -1;
        if (endAtMs) {
            timeout = static_cast<int>(endAtMs - nowMs());
            if (timeout <= 0)
                return;
        }
        if (waitForEvent(listener, timeout))
            serveClient(listener, action, silentClients);
        logReceivedSignals();
    }
}

} // namespace

int main() {
    // Handlers first: a signal that comes before them ends the daemon.
    const char* ignoreTerm = getenv("ZOLT_EXAMPLE_IGNORE_TERM");
    installHandlers(ignoreTerm && *ignoreTerm == '1');
    blockHandledSignals();
    std::string descriptors = inheritedDescriptors();
    openlog(daemonName, LOG_PID, LOG_DAEMON);
    note(LOG_INFO, "inherited descriptors: %s", descriptors.c_str());
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    Step step = stepForThisStart();
    if (step.action == "stubborn")
        signal(SIGTERM, SIG_IGN);
    if (step.action == "frail")
        signal(SIGTERM, SIG_DFL);
    if (step.action == "slow")
        sleepMs(step.argument);
    lockPidFile();
    bool hasSocket = thisDaemon.commandSocket && step.action != "nosocket";
    int listener = hasSocket ? listenOnCommandSocket(step.action != "deaf") : -1;
    note(LOG_INFO, "serving on pid %d (%s)", static_cast<int>(getpid()), step.action.c_str());

    bool ends = step.action == "exit" || step.action == "crash";
    run(listener, step.action, ends ? nowMs() + step.delayMs + 1 : 0);
    if (hasSocket)
        unlink(thisDaemon.commandSocket);
    if (stopSignal) {
        note(LOG_INFO, "stopping on signal %d", static_cast<int>(stopSignal));
        return 0;
    }
    if (step.action == "crash") {
        note(LOG_INFO, "crashing with signal %d", step.argument);
        signal(step.argument, SIG_DFL);
        sigprocmask(SIG_SETMASK, &unblockedMask, nullptr);
        raise(step.argument);
    }
    note(LOG_INFO, "exiting with status %d", step.argument);
    return step.argument;
}
