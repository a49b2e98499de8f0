#include "QvmonTerminationHandler.h"

#include <cstdlib>

#include "MonitorLog.h"

void QvmonTerminationHandler::writeLog(const char* text) {
    // Through "%s": a '%' in a report is text, not a conversion.
    monitorLog.Write(SysLog::SevError, "%s", text);
}

void QvmonTerminationHandler::uponTermination() {
    exit(2);
}

void QvmonTerminationHandler::install() {
    TerminationHandler::initialize(new QvmonTerminationHandler);
}
