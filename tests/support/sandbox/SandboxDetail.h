// What the parts of the sandbox share and the tests do not see: deadlines on the monotonic clock,
// complete writes, the one way a helper reports a failed step, and the hand-over of the log pipe
// from the namespace entry to the receiver. Main thread only, like the rest of the sandbox.
#pragma once

#include <cstddef>
#include <string>

namespace sandboxdetail {

// Milliseconds on CLOCK_MONOTONIC.
long long nowMs();
// What is left until deadline (from nowMs()), never below 0.
int remainingMs(long long deadline);
// what + ": " + the text of errno.
std::string describeErrno(const std::string& what);
// Writes all of data, retrying after EINTR and short writes; false on any other error.
bool writeAll(int fd, const char* data, size_t size);
// Hands text to the failure handler (Sandbox::setFailureHandler), by default a line on stderr.
void reportFailure(const std::string& text);
void setFailureHandler(void (*handler)(const std::string& text));
// Gives the receiver the read end of the pipe that pid 1 fills with the datagrams of /dev/log.
void attachLogPipe(int fd);

} // namespace sandboxdetail
