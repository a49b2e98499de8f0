/*
 * Turns the byte stream that pid 1 writes into a pipe back into LogLines for the tests.
 * attachLogPipe has to hand over the read end first; until then a read attempt returns at once
 * with nothing. next and drain pull bytes in through readLogPipe, which cuts frames from a pending
 * buffer, parses them and queues the lines, while collect and waitFor loop over next. Pipe,
 * partial frame and queue live in one process-wide state without a lock.
 */
#include "SysLogReceiver.h"

#include "SandboxDetail.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>

using sandboxdetail::nowMs;
using sandboxdetail::remainingMs;

namespace {

struct ReceiverState {
    int logPipe = -1;          // read end of pid 1's pipe, non-blocking; -1 once pid 1 closed it
    std::string pending;       // bytes read from the pipe, not yet a whole frame
    std::deque<LogLine> lines; // whole lines not yet handed out
};

ReceiverState& state() {
    static ReceiverState instance;
    return instance;
}

// Moves whole frames (a 4-byte length, then the datagram) from the pipe into the line queue,
// waiting up to waitMs for the first byte.
void readLogPipe(int waitMs) {
    ReceiverState& s = state();
    if (s.logPipe < 0)
        return;
    struct pollfd ready = {s.logPipe, POLLIN, 0};
    if (poll(&ready, 1, waitMs) <= 0)
        return;
    char buffer[65536];
    // Ends when read returns -1, with EAGAIN once the pipe is empty; on a blocking descriptor this
    // loop would hang after the last byte.
    for (;;) {
        ssize_t size = read(s.logPipe, buffer, sizeof buffer);
        if (size > 0) {
            s.pending.append(buffer, static_cast<size_t>(size));
            continue;
        }
        if (size == 0) {
            // Pid 1 is gone: nothing more will arrive, and polling would not wait.
            close(s.logPipe);
            // Frames already in pending are still cut below, and next hands out queued lines
            // before it looks at logPipe.
            s.logPipe = -1;
        }
        break;
    }
    // A frame can arrive in pieces: a length of 10 with 6 bytes behind it makes 10 bytes, less
    // than the 14 needed, so it stays in pending for a later call.
    while (s.pending.size() >= sizeof(unsigned)) {
        unsigned length;
        memcpy(&length, s.pending.data(), sizeof length);
        if (s.pending.size() < sizeof length + length)
            break;
        s.lines.push_back(SysLogReceiver::parse(s.pending.substr(sizeof length, length)));
        s.pending.erase(0, sizeof length + length);
    }
}

} // namespace

void sandboxdetail::attachLogPipe(int fd) {
    fcntl(fd, F_SETFL, O_NONBLOCK);
    state().logPipe = fd;
}

std::string LogLine::brief() const {
    // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on "literal" + std::string&&.
    std::string line = "<";
    line.append(std::to_string(priority)).append(">").append(identity).append(": ").append(text);
    return line;
}

std::ostream& operator<<(std::ostream& out, const LogLine& line) {
    return out << line.brief();
}

std::string withoutExampleStamp(const std::string& text) {
    // rfind takes the last mark, so "a @b @12" becomes "a @b"; "x @" and "x @1a" come back
    // unchanged.
    const size_t at = text.rfind(" @");
    if (at == std::string::npos || at + 2 == text.size() ||
        text.find_first_not_of("0123456789", at + 2) != std::string::npos)
        return text;
    return text.substr(0, at);
}

std::optional<LogLine> SysLogReceiver::next(int timeoutMs) {
    ReceiverState& s = state();
    long long deadline = nowMs() + timeoutMs;
    readLogPipe(0);
    while (s.lines.empty()) {
        int left = remainingMs(deadline);
        if (left == 0 || s.logPipe < 0)
            return std::nullopt;
        // The wait can end with part of a frame or by a signal, so the queue and the time left are
        // checked again.
        readLogPipe(left);
    }
    LogLine line = s.lines.front();
    s.lines.pop_front();
    return line;
}

std::vector<LogLine> SysLogReceiver::collect(size_t count, int timeoutMs) {
    std::vector<LogLine> lines;
    // One deadline covers the whole call, not timeoutMs per line.
    long long deadline = nowMs() + timeoutMs;
    while (lines.size() < count) {
        std::optional<LogLine> line = next(remainingMs(deadline));
        if (!line)
            break;
        lines.push_back(*line);
    }
    return lines;
}

std::optional<LogLine> SysLogReceiver::waitFor(const std::function<bool(const LogLine&)>& match,
                                               int timeoutMs, std::vector<LogLine>* skipped) {
    long long deadline = nowMs() + timeoutMs;
    for (;;) {
        std::optional<LogLine> line = next(remainingMs(deadline));
        if (!line || match(*line))
            return line;
        if (skipped)
            skipped->push_back(*line);
    }
}

std::vector<LogLine> SysLogReceiver::drain() {
    readLogPipe(0);
    std::vector<LogLine> lines(state().lines.begin(), state().lines.end());
    state().lines.clear();
    return lines;
}

LogLine SysLogReceiver::parse(const std::string& datagram) {
    LogLine line;
    line.raw = datagram;
    size_t position = 0;
    if (datagram.size() > 2 && datagram[0] == '<') {
        size_t closeBracket = datagram.find('>');
        if (closeBracket != std::string::npos) {
            line.priority = atoi(datagram.substr(1, closeBracket - 1).c_str());
            position = closeBracket + 1;
        }
    }
    // The C library's time stamp: "Mmm dd hh:mm:ss ".
    const char* p = datagram.c_str() + position;
    // The size test comes first and keeps p[15] inside the datagram. "Jan  5 10:20:30 " has its
    // spaces at 3, 6 and 15 and its colons at 9 and 12.
    if (datagram.size() >= position + 16 && p[3] == ' ' && p[6] == ' ' && p[9] == ':' && p[12] == ':' &&
        p[15] == ' ')
        position += 16;
    size_t colon = datagram.find(": ", position);
    if (colon == std::string::npos) {
        line.text = datagram.substr(position);
        return line;
    }
    line.identity = datagram.substr(position, colon - position);
    line.text = datagram.substr(colon + 2);
    if (!line.identity.empty() && line.identity.back() == ']') {
        size_t open = line.identity.rfind('[');
        if (open != std::string::npos) {
            // For "cron[812]" atoi stops at the bracket and gives 812, and the erase leaves
            // "cron".
            line.pid = atoi(line.identity.c_str() + open + 1);
            line.identity.erase(open);
        }
    }
    return line;
}
