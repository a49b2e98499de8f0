// SysLog against the sandbox's /dev/log receiver: exactly what reaches the system log.
#include "lang/SysLog.h"

#include "Sandbox.h"
#include "lang/Throwable.h"

#include <string>
#include <vector>

namespace {

// Checks the text, priority and identity of what SysLog writes, as read back from the sandbox's
// receiver. Each test opens a SysLog under an identity, writes through it and compares the lines
// that arrive. Where a test must show that nothing was logged, it writes a marker line afterwards
// and looks at what came before it. The last test does its logging in a child process and reads
// the line in the parent.
class SysLogSandboxTest : public testing::Test {
protected:
    void SetUp() override {
        SANDBOX_OR_SKIP();
        Sandbox::reset();
    }

    // The lines that arrive until one ends in marker (which is not included).
    static std::vector<std::string> linesUntil(const std::string& marker) {
        std::vector<LogLine> lines;
        std::optional<LogLine> end =
            SysLogReceiver::waitFor([&](const LogLine& line) { return line.text == marker; }, 5000, &lines);
        // EXPECT rather than ASSERT, because a fatal assertion can only return from a void
        // function; after a timeout the caller still gets a list to compare.
        EXPECT_TRUE(end) << "the marker line " << marker << " did not arrive";
        std::vector<std::string> briefs;
        for (const LogLine& line : lines)
            briefs.push_back(line.brief());
        return briefs;
    }
};

TEST_F(SysLogSandboxTest, SeveritiesAndTexts) {
    SysLog log;
    EXPECT_EQ(log.Open("rozadezod"), Status(StatusOk));
    const struct {
        SysLog::Severity severity;
        const char* format;
        const char* argument;
        const char* expected; // nullptr: nothing is logged
    } rows[] = {
        {SysLog::SevInfo, "executing %s", "/usr/lib/zolt/ruvud",
         "<30>rozadezod: executing /usr/lib/zolt/ruvud"},
        {SysLog::SevWarning, "restarting %s", "ruvud", "<28>rozadezod: restarting ruvud"},
        {SysLog::SevError, "error forking, status = %s", "EAGAIN",
         "<27>rozadezod: error forking, status = EAGAIN"},
        // A '%' in the formatted text is logged as it is, not read as a format again.
        {SysLog::SevInfo, "%s", "100% of %d done %s", "<30>rozadezod: 100% of %d done %s"},
        {SysLog::SevWarning, "%s%%", "50", "<28>rozadezod: 50%"},
        {static_cast<SysLog::Severity>(3), "hidden %s", "text", nullptr},
        {static_cast<SysLog::Severity>(-1), "hidden %s", "text", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.format);
        log.Write(row.severity, row.format, row.argument);
        // The marker ends the wait for rows that log nothing: with severity 3 or -1 it is the
        // first line to arrive, and the list before it is empty.
        log.Write(SysLog::SevInfo, "end of row");
        std::vector<std::string> expected;
        if (row.expected)
            expected.push_back(row.expected);
        EXPECT_EQ(linesUntil("end of row"), expected);
    }
}

TEST_F(SysLogSandboxTest, LineHasNoPidAndTheDaemonFacility) {
    SysLog log;
    log.Open("rozadezod");
    // The LL suffix matters, as %lld refuses a plain int with an exception.
    log.Write(SysLog::SevError, "started on pid %lld", 42LL);
    std::optional<LogLine> line = SysLogReceiver::next(5000);
    ASSERT_TRUE(line);
    // Facility times 8 plus severity: daemon is 3 and error is 3, giving 27, the <27> of the error
    // row above.
    EXPECT_EQ(line->priority, 3 * 8 + 3);
    EXPECT_EQ(line->identity, "rozadezod");
    EXPECT_EQ(line->pid, -1);
    EXPECT_EQ(line->text, "started on pid 42");
}

TEST_F(SysLogSandboxTest, FormatErrorsPassAndLogNothing) {
    SysLog log;
    log.Open("rozadezod");
    try {
        log.Write(SysLog::SevError, "bad %i", 5);
        FAIL() << "no exception";
    } catch (const IllegalArgumentException& e) {
        EXPECT_STREQ(e.what(), "Format %i not supported");
    }
    try {
        log.Write(SysLog::SevError, "started on pid %lld", 5);
        FAIL() << "no exception";
    } catch (const IllegalArgumentException& e) {
        EXPECT_STREQ(e.what(), "Format %lld argument 1 is not a 64-bit integer");
    }
    // The same log must still work after both exceptions, and an empty list before this line shows
    // that neither refused call sent even part of its text.
    log.Write(SysLog::SevInfo, "after");
    EXPECT_EQ(linesUntil("after"), std::vector<std::string>());
}

// Another process with another identity, as the supervisor logs after fork.
TEST_F(SysLogSandboxTest, ChildProcessAsNobody) {
    ChildProcess child(
        [] {
            static SysLog log;
            log.Open("zolthttpd");
            log.Write(SysLog::SevWarning, "%s exited with status %d", "zolthttpd", 1);
            return 0;
        },
        ProcessOptions().asNobody());
    ASSERT_EQ(child.finish().describe(), "exited with status 0");
    std::optional<LogLine> line = SysLogReceiver::next(5000);
    ASSERT_TRUE(line);
    // The first name is the identity given to Open in the child, the second the %s argument; 28 is
    // 3 * 8 + 4, a daemon warning.
    EXPECT_EQ(line->brief(), "<28>zolthttpd: zolthttpd exited with status 1");
}

} // namespace
