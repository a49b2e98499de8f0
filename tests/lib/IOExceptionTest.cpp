/*
 * Checks how a status code travels with an exception and appears in its text. Table rows throw
 * through the different constructors, catch as IOException, and compare both what() and
 * getStatus(). The remaining tests cover RuntimeException::withStatus, which adds the same suffix
 * without an IOException, and copying.
 */
#include "lib/IOException.h"

#include "lang/String.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

namespace {

TEST(IOExceptionTest, MessagesAndStatuses) {
    // StatusNoStatusCode means no suffix is added, whereas status 0 is a real status and yields ",
    // status = StatusOk". With a status alone, the class name stands in for the message. A code
    // without a name is shown as eight hexadecimal digits: 4711 is 0x00001267.
    const struct {
        const char* name;
        std::function<void()> raise;
        const char* expected;
        int status;
    } cases[] = {
        {"message alone", [] { throw IOException("Error reading"); }, "Error reading", StatusNoStatusCode},
        {"message and status", [] { throw IOException("Error opening /x", EACCES); },
         "Error opening /x, status = EACCES", 13},
        {"descriptor and status", [] { throw IOException(StringDsc("Error writing!", 13), EIO); },
         "Error writing, status = EIO", 5},
        {"status alone", [] { throw IOException(Status(11)); }, "IOException, status = EAGAIN", 11},
        {"status 0", [] { throw IOException("Odd", 0); }, "Odd, status = StatusOk", 0},
        {"library status", [] { throw IOException("Read", StatusEndOfFile); },
         "Read, status = StatusEndOfFile", StatusEndOfFile},
        {"unknown status", [] { throw IOException("Odd", 4711); }, "Odd, status = 0x00001267", 4711},
        {"file not found", [] { throw FileNotFoundException("Error opening /y: file not found", ENOENT); },
         "Error opening /y: file not found, status = ENOENT", 2},
        {"interrupted", [] { throw InterruptedIOException(); }, "I/O interrupted", StatusNoStatusCode},
        {"socket time-out", [] { throw SocketTimeoutException(); }, "Timed out, status = ETIMEDOUT", 110},
        {"socket time-out with text", [] { throw SocketTimeoutException("Slow", ETIMEDOUT); },
         "Slow, status = ETIMEDOUT", 110},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            row.raise();
            // This failure is not fatal, so the remaining rows still run.
            ADD_FAILURE() << "nothing thrown";
        } catch (const IOException& e) {
            EXPECT_STREQ(e.what(), row.expected);
            EXPECT_EQ(e.getStatus().getCode(), row.status);
        }
    }
}

TEST(IOExceptionTest, RuntimeExceptionWithStatus) {
    const RuntimeException e = RuntimeException::withStatus("error forking", 11);
    EXPECT_STREQ(e.what(), "error forking, status = EAGAIN");
    EXPECT_STREQ(RuntimeException::withStatus("cond wait", 1010003).what(),
                 "cond wait, status = StatusFileAlreadyOpen");
    // A negative code is printed as its unsigned 32-bit pattern, so -1 becomes eight F digits.
    EXPECT_STREQ(RuntimeException::withStatus("x", -1).what(), "x, status = 0xFFFFFFFF");
}

TEST(IOExceptionTest, CopyKeepsTheStatus) {
    const IOException original("Error seeking", ESPIPE);
    const IOException copy(original);
    // The status is compared separately because the text alone could survive a copy that lost the
    // code.
    EXPECT_EQ(copy.getStatus(), Status(ESPIPE));
    EXPECT_STREQ(copy.what(), "Error seeking, status = ESPIPE");
}

} // namespace
