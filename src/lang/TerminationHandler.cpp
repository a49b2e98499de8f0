/*
 * Reports a fatal exception and ends the process. initialize() registers terminate() with the
 * run-time library; terminate(), die() and logFatalException() all report through doWrite(), which
 * picks the installed handler or standard error. The first two then call the handler's
 * uponTermination() and abort, while logFatalException() returns.
 */
#include "lang/TerminationHandler.h"

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <typeinfo>

TerminationHandler* TerminationHandler::_handler = nullptr;

namespace {

bool terminating = false; // Set on the first entry into terminate().
bool terminateRegistered = false;

// A report line of at most 255 characters and its terminating zero; longer
// reports are cut.
class ReportLine {
public:
    explicit ReportLine(const char* start) { append(start); }

    void append(const char* text) {
        // Keeps one byte for the zero: after the 15 characters of "Fatal exception", 255 - 15 =
        // 240 remain. At 0 nothing more is copied.
        const size_t room = sizeof _text - 1 - _length;
        const size_t count = strnlen(text, room);
        memcpy(_text + _length, text, count);
        _length += count;
        _text[_length] = '\0';
    }

    const char* text() const { return _text; }

private:
    char _text[256];
    size_t _length = 0;
};

void appendTypeName(ReportLine& line, const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    line.append(status == 0 && demangled ? demangled : type.name());
    // The demangler's result comes from malloc, hence free(); null after a failure is fine.
    free(demangled);
}

void writeFatalException(const std::exception& e) {
    TerminationHandler::doWrite("Fatal exception:");
    TerminationHandler::doWrite(e.what());
}

} // namespace

void TerminationHandler::writeLog(const char* text) {
    writeStandardError(text);
}

void TerminationHandler::uponTermination() {}

TerminationHandler::~TerminationHandler() = default;

void TerminationHandler::initialize(TerminationHandler* handler) {
    if (!terminateRegistered) {
        std::set_terminate(&TerminationHandler::terminate);
        terminateRegistered = true;
    }
    // Installing the same handler again must not delete it.
    if (handler == _handler)
        return;
    delete _handler;
    _handler = handler;
}

void TerminationHandler::doWrite(const char* text) {
    try {
        if (_handler)
            _handler->writeLog(text);
        else
            writeStandardError(text);
    } catch (...) {
    }
}

void TerminationHandler::terminate() {
    if (!terminating) {
        terminating = true;
        ReportLine line("Fatal exception");
        try {
            // Rethrows the exception being handled to learn its type. With none, this calls
            // std::terminate and enters this function again, where the flag set above skips the
            // report and leads straight to abort().
            throw;
        } catch (const std::exception& e) {
            line.append(" (");
            appendTypeName(line, typeid(e));
            line.append("):");
            doWrite(line.text());
            // Written apart from the line, so a long message escapes its 255-character limit.
            doWrite(e.what());
        } catch (...) {
            line.append(" (unknown type)");
            doWrite(line.text());
        }
    }
    if (_handler)
        _handler->uponTermination();
    abort();
}

void TerminationHandler::die(const std::exception& e) {
    writeFatalException(e);
    if (_handler)
        _handler->uponTermination();
    abort();
}

void TerminationHandler::logFatalException(const std::exception& e) {
    writeFatalException(e);
}

void die(const std::exception& e) {
    TerminationHandler::die(e);
}
