// rozadezod: starts, supervises and stops the daemons of the Zolterra mail
// server. Reads the command line, then hands over to the start, the stop or
// the reload command. Errors of the command line go to standard output,
// status 3.

#include "CloseOnExec.h"
#include "DaemonTable.h"
#include "ExitStatus.h"
#include "MonitorLog.h"
#include "QvmonTerminationHandler.h"
#include "ReloadCommand.h"
#include "StartCommand.h"
#include "StatusCommand.h"
#include "StopCommand.h"
#include "lang/String.h"
#include "lang/Throwable.h"
#include "util/StringParser.h"

#include <cstdio>
#include <cstdlib>

namespace {

enum class Command { None, Start, Stop, Reload };

enum class OptionWord { Timeout, Start, Stop, Reload, Debug, Die, NoDebug, Help };

// Compared in this order, ignoring letter case; "timeout" before all others.
constexpr struct {
    const char* word;
    OptionWord option;
} optionWords[] = {
    {"timeout", OptionWord::Timeout}, {"start", OptionWord::Start},   {"startup", OptionWord::Start},
    {"stop", OptionWord::Stop},       {"shutdown", OptionWord::Stop}, {"reload", OptionWord::Reload},
    {"debug", OptionWord::Debug},     {"die", OptionWord::Die},       {"nodebug", OptionWord::NoDebug},
    {"help", OptionWord::Help},
};

struct CommandLine {
    String daemonName;                  // as typed
    const DaemonInfo* daemon = nullptr; // null: no daemon word
    Command command = Command::None;
    unsigned timeoutSeconds = 600;
    bool debug = false;
};

[[noreturn]] void exitWithUsage(const char* programPath) {
    printf("Zolterra(TM) 1.0 daemon monitor\n"
           "Starts the Zolterra daemons, restarts them when they fail, and stops them.\n"
           "\n"
           "Usage: %s command [options] daemon\n"
           "\n"
           "where 'command' is one of:\n"
           "    --start              start daemon\n"
           "    --stop               stop daemon\n"
           "    --reload             tell daemon to reload\n"
           "    --timeout n          wait n seconds for shutdown to complete\n"
           "    --help               display this message\n"
           "\n"
           "and 'options' are:\n"
           "    --debug              start in monitor debug mode\n"
           "    --nodebug            do not start in monitor debug mode (default)\n"
           "\n"
           "and 'daemon' is one of:\n",
           programPath);
    for (const DaemonInfo& daemon : daemonTable)
        printf("    %-21s%s\n", daemon.word, daemon.description);
    printf("\n");
    exit(ExitFailed);
}

const DaemonInfo* findDaemon(const CString& argument) {
    for (const DaemonInfo& daemon : daemonTable)
        if (argument.equalsIgnoreCase(daemon.word))
            return &daemon;
    return nullptr;
}

const OptionWord* findOptionWord(const StringDsc& word) {
    for (const auto& entry : optionWords)
        if (word.equalsIgnoreCase(entry.word))
            return &entry.option;
    return nullptr;
}

// A ParseException whose message is the three parts in a row.
ParseException parseError(const char* prefix, const StringDsc& subject, const StringDsc& reason) {
    String message;
    message.append(prefix).append(subject).append(reason);
    return ParseException(message);
}

// The whole of value as an unsigned number of seconds; errors name the option
// word as typed.
unsigned parseTimeout(const StringDsc& optionWord, const char* value) {
    try {
        StringParser parser(CString(value), 0);
        const unsigned seconds = parser.scanUnsigned();
        if (!parser.atEnd())
            throw ParseException("trailing characters after value");
        return seconds;
    } catch (const ParseException& e) {
        throw parseError("Error parsing ", optionWord, String(": ").append(e.getMessage()));
    }
}

// A lone "-" is no option.
bool isOption(const CString& argument) {
    return argument.length >= 2 && argument.pointer[0] == '-';
}

// What follows the one or two leading dashes of an option.
StringDsc optionWordOf(const CString& argument) {
    const int dashes = argument.pointer[1] == '-' ? 2 : 1;
    return StringDsc(argument.pointer + dashes, argument.length - dashes);
}

bool isStatusWord(const CString& argument) {
    return isOption(argument) && optionWordOf(argument).equalsIgnoreCase("status");
}

// The daemon of a status query: its one argument besides the status words,
// or null when that is missing or no daemon word, or there are more.
const DaemonInfo* statusQueryDaemon(int argc, char** argv) {
    const DaemonInfo* daemon = nullptr;
    int others = 0;
    for (int index = 1; index < argc; ++index) {
        const CString argument(argv[index]);
        if (isStatusWord(argument))
            continue;
        ++others;
        daemon = findDaemon(argument);
    }
    return others == 1 ? daemon : nullptr;
}

// Classifies argv[index]; returns the index of the last argument it used.
int classify(CommandLine& line, int argc, char** argv, int index) {
    const CString argument(argv[index]);
    if (const DaemonInfo* daemon = findDaemon(argument)) {
        line.daemonName = argument;
        line.daemon = daemon;
        return index;
    }
    if (!isOption(argument)) {
        throw parseError("Unknown option \"", argument, CString("\""));
    }
    const StringDsc word = optionWordOf(argument);
    const OptionWord* option = findOptionWord(word);
    if (!option) {
        printf("Unknown option \"%s\"\n", argv[index]);
        exitWithUsage(argv[0]);
    }
    switch (*option) {
    case OptionWord::Timeout:
        if (index + 1 >= argc)
            throw parseError("Error parsing ", word, CString(": value missing"));
        line.timeoutSeconds = parseTimeout(word, argv[index + 1]);
        return index + 1;
    case OptionWord::Start:
        line.command = Command::Start;
        break;
    case OptionWord::Stop:
        line.command = Command::Stop;
        break;
    case OptionWord::Reload:
        line.command = Command::Reload;
        break;
    case OptionWord::Debug:
        line.debug = true;
        break;
    case OptionWord::Die:
        throw RuntimeException("just testing error handler");
    case OptionWord::NoDebug:
        line.debug = false;
        break;
    case OptionWord::Help:
        exitWithUsage(argv[0]);
    }
    return index;
}

} // namespace

int main(int argc, char** argv) {
    // Started with 0, 1 or 2 closed, the first file opened would take its
    // place: the daemon's output would go to its own pid file.
    openStandardDescriptors();
    // Whatever escapes from here on is reported in the system log and ends
    // the process with status 2.
    QvmonTerminationHandler::install();
    if (argc < 2)
        exitWithUsage(argv[0]);
    // A status query is no command of the usage text: "--status" anywhere
    // makes the whole command line one, with the daemon word its only other
    // argument.
    for (int index = 1; index < argc; ++index)
        if (isStatusWord(CString(argv[index])))
            runStatusCommand(statusQueryDaemon(argc, argv));

    CommandLine line;
    for (int index = 1; index < argc; ++index) {
        try {
            index = classify(line, argc, argv, index);
        } catch (const std::exception& e) {
            printf("%s\n", e.what());
            return ExitFailed;
        }
    }

    monitorDebug = line.debug;
    switch (line.command) {
    case Command::Start:
        if (!line.daemon)
            break;
        runStartCommand(argv[0], line.daemonName, *line.daemon);
        return ExitDone;
    case Command::Stop:
        runStopCommand(line.daemon, line.timeoutSeconds);
    case Command::Reload:
        if (!line.daemon)
            break;
        runReloadCommand(*line.daemon);
    case Command::None:
        break;
    }
    exitWithUsage(argv[0]);
}
