#include "lang/TerminationHandler.h"

class QuietHandler : public TerminationHandler {
public:
    void writeLog(const char*) override {}
};

void callEach(const std::exception& e, TerminationHandler& handler) {
    handler.writeLog("text");
    handler.uponTermination();
    TerminationHandler::initialize(new QuietHandler());
    TerminationHandler::doWrite("text");
    TerminationHandler::logFatalException(e);
    static_cast<void>(TerminationHandler::_handler);
    if (e.what() == nullptr)
        TerminationHandler::terminate();
    if (*e.what() == 0)
        TerminationHandler::die(e);
    die(e);
}
