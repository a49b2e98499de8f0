// The monitor's fatal-error handler: reports go to the system log at error
// severity and the process ends with status 2. Installed first thing in main
// for every command; owned by TerminationHandler from then on.
#pragma once

#include "lang/TerminationHandler.h"

class QvmonTerminationHandler : public TerminationHandler {
public:
    void writeLog(const char* text) override;
    [[noreturn]] void uponTermination() override;

    // Creates the handler and installs it with TerminationHandler::initialize.
    static void install();
};
