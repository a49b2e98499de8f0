// SysLog: formatted lines to the system log (openlog/syslog), facility daemon.
//
// The class holds no data; its constructor and destructor do nothing, so a
// process-wide object may be defined at namespace scope. Open() once, before
// the first Write(); Write() may then be called from any thread, as the
// system's syslog serialises the output.
#pragma once

#include "lang/Format.h"
#include "lib/status.h"

class SysLog {
public:
    // A fixed underlying type: any int converts to a valid value, and those outside
    // SevInfo to SevError are written nowhere.
    enum Severity : int {
        SevInfo = 0,    // LOG_DAEMON | LOG_INFO
        SevWarning = 1, // LOG_DAEMON | LOG_WARNING
        SevError = 2,   // LOG_DAEMON | LOG_ERR
    };

    SysLog() {}
    ~SysLog() {}

    // openlog(ident, no options, LOG_DAEMON). The system keeps the pointer:
    // ident must stay valid for the rest of the process. Always succeeds.
    Status Open(const char* ident);

    // Formats the arguments with Format and logs the text as it is: a '%'
    // in the result reaches the log unchanged. A severity outside SevInfo
    // to SevError writes nothing. Format's exceptions pass to the caller.
    // The arguments are checked as Format checks its own.
    template <typename... Arguments>
    void Write(Severity severity, const char* format, Arguments... arguments) {
        const FormatArgument list[] = {FormatArgument(arguments)..., FormatArgument()};
        WriteChecked(severity, format, list);
    }

private:
    // The form behind Write, over arguments ended by a default FormatArgument.
    void WriteChecked(Severity severity, const char* format, const FormatArgument* arguments);
};
