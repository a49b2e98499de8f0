// Sandbox for the tests: the sandbox core (sandbox/SandboxCore.h: private processes, /run, /dev
// and system log, the process and file helpers) with the gtest side, SANDBOX_OR_SKIP(), and
// failures of the helpers reported as gtest failures by the sandbox main.
//
// Which tests get it: every test under tests/monitor/ and every file named *SandboxTest.cpp
// is linked with the sandbox main instead of gtest_main (tests/CMakeLists.txt). Entering
// needs root; otherwise, and in every other test program, the sandbox is inactive and the
// tests skip themselves:
//
//     TEST(StopCommandTest, StalePidFile) {
//         SANDBOX_OR_SKIP();
//         Sandbox::reset();                                  // empty /run, no log lines
//         writePidFile("/run/zolt.pid", 999999);
//         ProcessResult result = runProgram(Sandbox::programPath("rozadezod"),
//                                           ProcessOptions{{"--stop", "ruvud"}});
//         EXPECT_EQ(result.describe(), "exited with status 0");
//         EXPECT_EQ(result.err, "");
//     }
//
// Log lines, each with its priority, identity and text:
//
//     std::optional<LogLine> line = SysLogReceiver::next(5000);
//     ASSERT_TRUE(line);
//     EXPECT_EQ(line->brief(), "<27>rozadezod: error forking, status = EAGAIN");
//
// The test process's children are its own: it never needs waitpid(-1), and the sandbox's pid 1
// reaps the orphans of the namespace.
#pragma once

#include "SandboxCore.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Skips the current test unless the sandbox is active; fails it if the process is root but the
// namespace could not be made (the environment is then broken, not merely unprivileged).
#define SANDBOX_OR_SKIP()                                                                                    \
    do {                                                                                                     \
        if (!Sandbox::isActive()) {                                                                          \
            if (Sandbox::mustBeActive())                                                                     \
                GTEST_FAIL() << "sandbox not available: " << Sandbox::whyInactive();                         \
            GTEST_SKIP() << "sandbox not available: " << Sandbox::whyInactive();                             \
        }                                                                                                    \
    } while (0)
