/*
 * Checks what a process writes and how it ends when an exception escapes, when terminate is called
 * directly and when code asks for a fatal report. Almost every case runs in a child process
 * through EXPECT_EXIT, which matches both the end of the child and its whole standard error, as
 * the patterns are anchored at both ends. A case first passes a handler to initialize, which takes
 * ownership and deletes the one it replaces. The handlers here differ in where writeLog sends a
 * line and in what uponTermination does, so the output and the exit status tell which of them ran.
 */
#include "lang/TerminationHandler.h"

#include "lang/String.h"
#include "lang/Throwable.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Collects the report lines instead of writing them; uponTermination exits
// with a status of its own so that the child's end shows the handler ran.
class RecordingHandler : public TerminationHandler {
public:
    // The handler keeps both pointers without owning them, so the vector and the counter must
    // outlive it. A null deletions turns the counting off.
    explicit RecordingHandler(std::vector<std::string>* lines, int* deletions = nullptr)
        : _lines(lines), _deletions(deletions) {}
    ~RecordingHandler() override {
        if (_deletions)
            ++*_deletions;
    }
    void writeLog(const char* text) override { _lines->push_back(text); }

private:
    std::vector<std::string>* _lines;
    int* _deletions;
};

// Writes each line to standard error between brackets and exits with 2, as a
// handler whose process must run its exit handlers would.
class ExitingHandler : public TerminationHandler {
public:
    void writeLog(const char* text) override { fprintf(stderr, "[%s]\n", text); }
    // Status 2 sets this end apart from the SIGABRT of the handlers that leave uponTermination
    // alone.
    void uponTermination() override { exit(2); }
};

// Fails inside the report by entering the terminate path again.
class ReenteringHandler : public TerminationHandler {
public:
    void writeLog(const char* text) override {
        fprintf(stderr, "[%s]\n", text);
        // Called while the first line is being written, so the line with the exception's message
        // is never reached. The test expects one bracketed line and then SIGABRT.
        std::terminate();
    }
};

class ThrowingHandler : public TerminationHandler {
public:
    void writeLog(const char*) override { throw std::runtime_error("log unavailable"); }
};

// If raise returned normally, abort would still give SIGABRT, but standard error would be empty
// and the patterns that expect a report would not match.
[[noreturn]] void throwUncaught(const std::function<void()>& raise) {
    // noexcept turns the escaping exception into a call of std::terminate.
    [&]() noexcept { raise(); }();
    abort();
}

TEST(TerminationHandlerDeathTest, EscapedStdExceptionReportsTwoLinesAndAborts) {
    EXPECT_EXIT(
        {
            TerminationHandler::initialize(new TerminationHandler());
            throwUncaught([] { throw std::runtime_error("x"); });
        },
        testing::KilledBySignal(SIGABRT),
        "^\\*\\*\\* Fatal exception \\(std::runtime_error\\):\n\\*\\*\\* x\n$");
}

TEST(TerminationHandlerDeathTest, EscapedAssertionErrorNamesItsType) {
    EXPECT_EXIT(
        {
            TerminationHandler::initialize(new TerminationHandler());
            throwUncaught([] { throw AssertionError("`!length' false", "src/lang/String", 87); });
        },
        testing::KilledBySignal(SIGABRT),
        "^\\*\\*\\* Fatal exception \\(AssertionError\\):\n\\*\\*\\* `!length' false at "
        "src/lang/String:87\n$");
}

// An int has no what(), so the report is one line, without the colon that announces a message.
TEST(TerminationHandlerDeathTest, EscapedIntIsOfUnknownType) {
    EXPECT_EXIT(
        {
            TerminationHandler::initialize(new TerminationHandler());
            throwUncaught([] { throw 7; });
        },
        testing::KilledBySignal(SIGABRT), "^\\*\\*\\* Fatal exception \\(unknown type\\)\n$");
}

TEST(TerminationHandlerDeathTest, TerminateWithoutExceptionReportsNothing) {
    EXPECT_EXIT(
        {
            TerminationHandler::initialize(new TerminationHandler());
            std::terminate();
        },
        testing::KilledBySignal(SIGABRT), "^$");
}

TEST(TerminationHandlerDeathTest, SecondEntryDoesNotReportAgain) {
    EXPECT_EXIT(
        {
            TerminationHandler::initialize(new ReenteringHandler());
            throwUncaught([] { throw std::runtime_error("x"); });
        },
        testing::KilledBySignal(SIGABRT), "^\\[Fatal exception \\(std::runtime_error\\):\\]\n$");
}

TEST(TerminationHandlerDeathTest, InstalledHandlerWritesAndEnds) {
    EXPECT_EXIT(
        {
            TerminationHandler::initialize(new ExitingHandler());
            throwUncaught([] { throw RuntimeException("boom"); });
        },
        testing::ExitedWithCode(2), "^\\[Fatal exception \\(RuntimeException\\):\\]\n\\[boom\\]\n$");
}

// The parameters only lengthen the type's name. what() is inherited, so the second report line
// reads "std::exception".
template <typename... Parts> struct Wide : std::exception {};

// The report line holds at most 255 characters: "Fatal exception (" and the
// first 238 characters of the type's name.
TEST(TerminationHandlerDeathTest, LongTypeNamesAreCutAt255Characters) {
    // "(anonymous namespace)::Wide<" takes 28 characters and the pattern asks for 210 more, 238 in
    // all. With the 17 of "Fatal exception (" that makes 255, so the closing parenthesis and colon
    // are cut off and the bracket follows at once.
    EXPECT_EXIT(
        {
            TerminationHandler::initialize(new ExitingHandler());
            throwUncaught(
                [] { throw Wide<std::string, std::string, std::string, std::string, std::string>(); });
        },
        testing::ExitedWithCode(2),
        "^\\[Fatal exception \\(\\(anonymous namespace\\)::Wide<[^\n]{210}\\]\n\\[std::exception\\]\n$");
}

// No handler was installed in this child, yet the lines have the same "*** " prefix as those of a
// plain TerminationHandler. The header names no type, unlike that of an escaped exception.
TEST(TerminationHandlerDeathTest, DieReportsAndAbortsWithoutAHandler) {
    EXPECT_EXIT(die(IllegalStateException("File already open")), testing::KilledBySignal(SIGABRT),
                "^\\*\\*\\* Fatal exception:\n\\*\\*\\* File already open\n$");
}

TEST(TerminationHandlerDeathTest, DieGoesThroughTheInstalledHandler) {
    EXPECT_EXIT(
        {
            TerminationHandler::initialize(new ExitingHandler());
            TerminationHandler::die(std::runtime_error("in destructor"));
        },
        testing::ExitedWithCode(2), "^\\[Fatal exception:\\]\n\\[in destructor\\]\n$");
}

TEST(TerminationHandlerDeathTest, InitializeTwiceDeletesTheFirstAndRegistersOnce) {
    EXPECT_EXIT(
        {
            std::vector<std::string> lines;
            int deletions = 0;
            TerminationHandler::initialize(new RecordingHandler(&lines, &deletions));
            const std::terminate_handler registered = std::get_terminate();
            TerminationHandler::initialize(new ExitingHandler());
            if (deletions != 1 || std::get_terminate() != registered ||
                registered != &TerminationHandler::terminate)
                exit(1);
            TerminationHandler::initialize(TerminationHandler::_handler); // Same one again: kept.
            TerminationHandler::doWrite("still here");
            exit(0);
        },
        testing::ExitedWithCode(0), "^\\[still here\\]\n$");
}

TEST(TerminationHandlerDeathTest, LogFatalExceptionReturns) {
    EXPECT_EXIT(
        {
            std::vector<std::string> lines;
            TerminationHandler::logFatalException(ParseException("before"));
            TerminationHandler::initialize(new RecordingHandler(&lines));
            TerminationHandler::logFatalException(ParseException("after"));
            TerminationHandler::initialize(new ThrowingHandler());
            TerminationHandler::logFatalException(ParseException("lost"));
            fprintf(stderr, "%zu:%s|%s\n", lines.size(), lines.at(0).c_str(), lines.at(1).c_str());
            exit(0);
        },
        testing::ExitedWithCode(0),
        "^\\*\\*\\* Fatal exception:\n\\*\\*\\* before\n2:Fatal exception:\\|after\n$");
}

} // namespace
