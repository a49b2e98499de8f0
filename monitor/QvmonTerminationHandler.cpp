#include "QvmonTerminationHandler.h"

#include <cstdlib>

#include "ExitStatus.h"
#include "MonitorLog.h"

void QvmonTerminationHandler::writeLog(const char* text) {
    // Through "%s": a '%' in a report is text, not a conversion.
    monitorLog.Write(SysLog::SevError, "%s", text);
}

void QvmonTerminationHandler::uponTermination() {
    exit(ExitFatal);
}

void QvmonTerminationHandler::install() {
    TerminationHandler::initialize(new QvmonTerminationHandler);
}
