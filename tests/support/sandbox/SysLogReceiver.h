// The sandbox's system log as the tests read it: every datagram that reached /dev/log, parsed into a
// LogLine, in the order of arrival. Pid 1 of the sandbox receives them and queues them in a pipe
// (SandboxInit.h), so a process that logs a lot never waits for the test to read. Main thread only.
//
//     std::optional<LogLine> line = SysLogReceiver::next(5000);
//     ASSERT_TRUE(line);
//     EXPECT_EQ(line->brief(), "<27>rozadezod: error forking, status = EAGAIN");
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// One line received on /dev/log, as the C library's syslog() sends it:
// "<priority>Mmm dd hh:mm:ss identity[pid]: text".
struct LogLine {
    int priority = -1;    // facility * 8 + severity: 30 info, 28 warning, 27 error of the daemon facility
    std::string identity; // without the "[pid]"
    int pid = -1;         // -1 unless the line carried one
    std::string text;
    std::string raw; // the whole datagram

    // "<30>rozadezod: text": what tests usually compare.
    std::string brief() const;
};
std::ostream& operator<<(std::ostream& out, const LogLine& line);

// The example daemons (daemons/) end each line with " @" and their CLOCK_MONOTONIC time in
// milliseconds, from which the tests measure intervals: text without that stamp.
std::string withoutExampleStamp(const std::string& text);

// Reads what reached /dev/log, in the order it arrived.
class SysLogReceiver {
public:
    // The next line, waiting up to timeoutMs; nothing on time-out.
    static std::optional<LogLine> next(int timeoutMs);
    // Lines until count have arrived or timeoutMs ran out; fewer on time-out.
    static std::vector<LogLine> collect(size_t count, int timeoutMs);
    // Reads until a line satisfies match, up to timeoutMs; the lines read before it go to
    // skipped (if given). Nothing on time-out.
    static std::optional<LogLine> waitFor(const std::function<bool(const LogLine&)>& match, int timeoutMs,
                                          std::vector<LogLine>* skipped = nullptr);
    // Everything that has arrived so far, without waiting.
    static std::vector<LogLine> drain();
    // Parses one datagram (public for the receiver's own tests).
    static LogLine parse(const std::string& datagram);
};
