// TerminationHandler: the one way the process dies of an error nothing handled.
//
// One installed handler object decides where a fatal report goes and how the
// process ends; by default "*** " lines on standard error and abort(). The
// class owns the installed handler (initialize deletes the previous one).
// initialize runs once, early, before any thread exists; afterwards the
// handler is only read.
#pragma once

#include <exception>

class TerminationHandler {
public:
    TerminationHandler() = default;
    TerminationHandler(const TerminationHandler&) = delete;
    TerminationHandler& operator=(const TerminationHandler&) = delete;

    // Writes one line of a fatal-error report: "*** ", the text and a newline on
    // standard error, flushed.
    virtual void writeLog(const char* text);
    // The last action before the process aborts; by default nothing.
    virtual void uponTermination();
    virtual ~TerminationHandler();

    // Installs handler (made with new, owned from now on), deleting the one
    // installed before. The first call registers terminate() with the run-time
    // library; no signal handlers are installed.
    static void initialize(TerminationHandler* handler);
    // One report line through the installed handler, or the default writeLog
    // without one. Exceptions from writing are swallowed.
    static void doWrite(const char* text);
    // The run-time library's terminate handler: reports the exception being
    // handled (type and what()) once, then uponTermination() and abort().
    [[noreturn]] static void terminate();
    // Reports "Fatal exception:" and e.what(), then uponTermination() and abort().
    [[noreturn]] static void die(const std::exception& e);
    // Writes the same two lines as die and returns.
    static void logFatalException(const std::exception& e);

    static TerminationHandler* _handler;

private:
    // The default report line: "*** ", text and a newline on standard error
    // (std::cerr), flushed. Defined in TerminationHandlerStream.cpp, the
    // library's one user of <iostream>: a program that must not carry the
    // standard streams may link a definition of its own instead.
    static void writeStandardError(const char* text);
};

// TerminationHandler::die, for destructors, scope guards and failed unlocks.
[[noreturn]] void die(const std::exception& e);
