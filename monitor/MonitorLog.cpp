/*
 * Holds the one definition of the shared log and flag; debug mode starts off.
 */
#include "MonitorLog.h"

SysLog monitorLog;
bool monitorDebug = false;
