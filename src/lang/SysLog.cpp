/*
 * Maps a severity to a syslog priority, then formats the text and hands it to the system log.
 */
#include "lang/SysLog.h"

#include "lang/Format.h"
#include "lang/String.h"

#include <syslog.h>

Status SysLog::Open(const char* ident) {
    openlog(ident, 0, LOG_DAEMON);
    return Status(StatusOk);
}

void SysLog::WriteChecked(Severity severity, const char* format, const FormatArgument* arguments) {
    int priority;
    switch (severity) {
    case SevInfo:
        // The facility is part of the priority, so lines go to daemon even without Open().
        priority = LOG_DAEMON | LOG_INFO;
        break;
    case SevWarning:
        priority = LOG_DAEMON | LOG_WARNING;
        break;
    case SevError:
        priority = LOG_DAEMON | LOG_ERR;
        break;
    // Leaves before formatting, so Format's exceptions cannot arise here.
    default:
        return;
    }
    String text;
    FormatChecked(text, format, arguments);
    // Through "%s": the formatted text is data, never a format again.
    syslog(priority, "%s", text.pointer);
}
