#include "lang/SysLog.h"

#include "lang/Format.h"
#include "lang/String.h"

#include <cstdarg>
#include <syslog.h>

Status SysLog::Open(const char* ident) {
    openlog(ident, 0, LOG_DAEMON);
    return Status(StatusOk);
}

void SysLog::WriteVariadic(Severity severity, const char* format, ...) {
    int priority;
    switch (severity) {
    case SevInfo:
        priority = LOG_DAEMON | LOG_INFO;
        break;
    case SevWarning:
        priority = LOG_DAEMON | LOG_WARNING;
        break;
    case SevError:
        priority = LOG_DAEMON | LOG_ERR;
        break;
    default:
        return;
    }
    String text;
    {
        va_list arguments;
        va_start(arguments, format);
        VaListEnd end(arguments);
        Format(text, format, &arguments);
    }
    // Through "%s": the formatted text is data, never a format again.
    syslog(priority, "%s", text.pointer);
}
