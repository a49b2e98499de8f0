#include "lang/SysLog.h"

void callEach() {
    SysLog log;
    const Status status = log.Open("identity");
    log.Write(SysLog::SevInfo, "%s %d", "text", status.getCode());
    log.Write(SysLog::SevError, "no arguments");
}
