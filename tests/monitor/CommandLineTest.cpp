// Runs the real rozadezod binary with an empty environment and compares what
// it prints on standard output and standard error, and its exit status, with
// transcripts written from the command line's description. Only the start
// command of the last case touches /run, and only inside the sandbox.

#include "MonitorTestSupport.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

using monitortest::linesUntilMarker;

namespace {

const std::string programPath = Sandbox::programPath("rozadezod");

ProcessResult run(const std::vector<std::string>& arguments) {
    return runProgram(programPath, ProcessOptions{arguments}, 20000);
}

const std::string usage = "Zolterra(TM) 1.0 daemon monitor\n"
                          "Starts the Zolterra daemons, restarts them when they fail, and stops them.\n"
                          "\n"
                          "Usage: " +
                          programPath +
                          " command [options] daemon\n"
                          "\n"
                          "where 'command' is one of:\n"
                          "    --start              start daemon\n"
                          "    --stop               stop daemon\n"
                          "    --reload             tell daemon to reload\n"
                          "    --timeout n          wait n seconds for shutdown to complete\n"
                          "    --help               display this message\n"
                          "\n"
                          "and 'options' are:\n"
                          "    --debug              start in monitor debug mode\n"
                          "    --nodebug            do not start in monitor debug mode (default)\n"
                          "\n"
                          "and 'daemon' is one of:\n"
                          "    ruvud                Zolterra\n"
                          "    zolthttpd            Zolterra web monitor\n"
                          "\n";

TEST(CommandLineTest, Transcripts) {
    const struct {
        std::vector<std::string> arguments;
        std::string out;
        int status;
    } cases[] = {
        {{}, usage, 3},
        {{"--help"}, usage, 3},
        {{"--help", "--stop", "ruvud"}, usage, 3},
        {{"-HELP"}, usage, 3},
        {{"--bogus"}, "Unknown option \"--bogus\"\n" + usage, 3},
        {{"-bogus", "--stop"}, "Unknown option \"-bogus\"\n" + usage, 3},
        {{"--"}, "Unknown option \"--\"\n" + usage, 3},
        {{"---stop"}, "Unknown option \"---stop\"\n" + usage, 3},
        {{"--startx"}, "Unknown option \"--startx\"\n" + usage, 3},
        {{"foo"}, "Unknown option \"foo\"\n", 3},
        {{"--stop", "foo", "--help"}, "Unknown option \"foo\"\n", 3},
        {{"ruvudx"}, "Unknown option \"ruvudx\"\n", 3},
        {{""}, "Unknown option \"\"\n", 3},
        {{"-"}, "Unknown option \"-\"\n", 3},
        {{"--die"}, "just testing error handler\n", 3},
        {{"--DIE", "--help"}, "just testing error handler\n", 3},
        {{"ruvud"}, usage, 3},
        {{"ZoltHttpd", "--debug", "--nodebug"}, usage, 3},
        // Without a daemon word there is nobody to reload.
        {{"--reload"}, usage, 3},
        {{"-RELOAD", "--debug"}, usage, 3},
        {{"--reload", "--help", "ruvud"}, usage, 3},
        // No daemon word: the stop command finds no pid file at the empty path.
        {{"-stop"}, "", 0},
        {{"--shutdown"}, "", 0},
        {{"--StOp", "--timeout", "5"}, "", 0},
        {{"--stop", "--timeout", "0"}, "", 0},
    };
    for (const auto& row : cases) {
        std::string line;
        for (const std::string& argument : row.arguments)
            line += " [" + argument + "]";
        SCOPED_TRACE("rozadezod" + line);
        const ProcessResult result = run(row.arguments);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.describe(), "exited with status " + std::to_string(row.status));
    }
}

TEST(CommandLineTest, TimeoutValues) {
    const struct {
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        {{"--stop", "--timeout", "30x"}, "Error parsing timeout: trailing characters after value\n"},
        {{"--stop", "--timeout", "-5"}, "Error parsing timeout: unsigned number expected\n"},
        {{"--stop", "--timeout", ""}, "Error parsing timeout: number missing\n"},
        {{"--stop", "--timeout", " 5"}, "Error parsing timeout: number missing\n"},
        {{"--stop", "--TIMEOUT", "7x"}, "Error parsing TIMEOUT: trailing characters after value\n"},
        {{"--stop", "-Timeout", "4294967296"}, "Error parsing Timeout: number too large\n"},
        {{"--stop", "--timeout"}, "Error parsing timeout: value missing\n"},
        // The value is consumed even when it looks like an option.
        {{"--timeout", "--help"}, "Error parsing timeout: unsigned number expected\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.out);
        const ProcessResult result = run(row.arguments);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.describe(), "exited with status 3");
    }
}

// A daemon word in capitals is taken as typed, with the pid file of its
// daemon: with that file locked the start command finds the daemon running
// and ends at once with status 0, starting nothing. The process named in the
// file would get SIGTERM if the stop command ran instead.
TEST(CommandLineTest, StartCommandRunsWithTheDaemonsPidFile) {
    SANDBOX_OR_SKIP();
    Sandbox::reset();
    ChildProcess daemon([] {
        pause();
        return 0;
    });
    LockedPidFile running("/run/zolt.pid", daemon.pid());
    ASSERT_TRUE(running.isLocked());
    const std::vector<std::string> commandLines[] = {
        {"--START", "RUVUD"},
        {"ruvud", "--stop", "--start"},
        {"--shutdown", "--startup", "Ruvud", "--debug"},
    };
    for (const auto& arguments : commandLines) {
        SCOPED_TRACE(arguments[0] + " " + arguments[1]);
        const ProcessResult result = run(arguments);
        EXPECT_EQ(result.describe(), "exited with status 0");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(Sandbox::processIsAlive(daemon.pid()));
    }
}

// Without a daemon word there is nothing to start: the usage text, and
// neither a process nor a line in the log.
TEST(CommandLineTest, StartWithoutADaemonWordIsRejected) {
    SANDBOX_OR_SKIP();
    Sandbox::reset();
    const std::vector<std::string> commandLines[] = {{"--start"}, {"--debug", "--startup"}};
    for (const auto& arguments : commandLines) {
        SCOPED_TRACE(arguments.back());
        const ProcessResult result = run(arguments);
        EXPECT_EQ(result.out, usage);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.describe(), "exited with status 3");
        EXPECT_TRUE(Sandbox::processesNamed("rozadezod").empty());
    }
    EXPECT_TRUE(linesUntilMarker().empty());
}

} // namespace
