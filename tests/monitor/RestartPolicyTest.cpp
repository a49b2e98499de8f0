/*
 * Hands wait statuses built by hand to classifyDaemonEnd and compares each field of its decision
 * with a table. No process is started, so ends that are hard to provoke, such as a core dump, are
 * covered as well.
 */
#include "RestartPolicy.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace {

// Wait statuses as the kernel encodes them, built independently of the
// macros the policy reads them with.
int exitedWith(int status) {
    return (status & 0xff) << 8;
}
// A signal sits in the low seven bits and leaves 0x80 free as the core dump flag. SIGSEGV, 11,
// gives 0x0b, or 0x8b with the flag, and the expected code is 11 both times.
int killedBy(int signal) {
    return signal & 0x7f;
}

TEST(RestartPolicyTest, DecidesEveryKindOfEnd) {
    struct {
        const char* what;
        int waitStatus;
        bool exited;
        int code;
        bool restart;
        int supervisorStatus;
        bool alwaysLogged;
    } cases[] = {
        {"exit 0 is final and quiet", exitedWith(0), true, 0, false, 0, false},
        {"exit 2 is final and quiet", exitedWith(2), true, 2, false, 2, false},
        {"exit 1 restarts", exitedWith(1), true, 1, true, 0, true},
        {"exit 3 restarts", exitedWith(3), true, 3, true, 0, true},
        {"exit 255 restarts", exitedWith(255), true, 255, true, 0, true},
        {"SIGKILL ends the supervisor with 3", killedBy(SIGKILL), false, SIGKILL, false, 3, false},
        {"SIGSEGV restarts", killedBy(SIGSEGV), false, SIGSEGV, true, 0, true},
        {"SIGTERM restarts", killedBy(SIGTERM), false, SIGTERM, true, 0, true},
        {"SIGSEGV with a core dump restarts", killedBy(SIGSEGV) | 0x80, false, SIGSEGV, true, 0, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        DaemonEnd end = classifyDaemonEnd(row.waitStatus);
        EXPECT_EQ(end.exited, row.exited);
        EXPECT_EQ(end.code, row.code);
        EXPECT_EQ(end.restart, row.restart);
        // The supervisor's status counts only when it ends along with the daemon, so the zeros in
        // the restarting rows are not compared.
        if (!row.restart) {
            EXPECT_EQ(end.supervisorStatus, row.supervisorStatus);
        }
        EXPECT_EQ(end.alwaysLogged, row.alwaysLogged);
    }
}

} // namespace
