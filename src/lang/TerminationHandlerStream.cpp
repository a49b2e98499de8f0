// The default report line of TerminationHandler, alone in this file so that
// the standard streams and their static initialiser come only with it.
#include "lang/TerminationHandler.h"

#include <iostream>

void TerminationHandler::writeStandardError(const char* text) {
    std::cerr << "*** " << text << std::endl;
}
