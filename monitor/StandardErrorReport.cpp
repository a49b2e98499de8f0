// The program's own default report line of TerminationHandler, linked in
// place of the library's: the same "*** " line on standard error, through
// stdio, so that the resident supervisor carries neither the standard streams
// nor their locales. It is used only until main installs the monitor's
// handler, which reports to the system log.
#include "lang/TerminationHandler.h"

#include <cstdio>

void TerminationHandler::writeStandardError(const char* text) {
    fprintf(stderr, "*** %s\n", text);
    fflush(stderr);
}
