// The one table of the daemons the monitor knows: each daemon's word, pid
// file, description, command socket, and the monitor's own lock and record for it. The
// command line, the start, the startup wait, the stop, the usage text and the
// example daemons all read it; nothing else spells these names. Plain
// constants, so a program without the monitor's library can include it.
#pragma once

#include <cstring>

struct DaemonInfo {
    const char* word;          // the daemon word of the command line, in lower case
    const char* pidFile;       // written and locked by the daemon; the monitor only reads it
    const char* description;   // its line of the usage text
    const char* commandSocket; // answers once the daemon is up; null: the daemon has none
    // The supervisor's own lock, held for the supervisor's whole life. The
    // monitor creates it; nobody else uses it.
    const char* supervisorLock;
    // What the lock's holder publishes about the daemon, readable by all;
    // written only by the supervisor.
    const char* supervisorRecord;
};

constexpr DaemonInfo daemonTable[] = {
    {"ruvud", "/var/run/zolt.pid", "Zolterra", "/var/run/zolt/command", "/var/run/rozadezod-ruvud.lock",
     "/var/run/rozadezod-ruvud.state"},
    {"zolthttpd", "/var/run/zolthttp.pid", "Zolterra web monitor", nullptr,
     "/var/run/rozadezod-zolthttpd.lock", "/var/run/rozadezod-zolthttpd.state"},
};

// The entry whose word is exactly word, or null.
inline const DaemonInfo* findDaemonByExactWord(const char* word) {
    for (const DaemonInfo& daemon : daemonTable)
        if (std::strcmp(daemon.word, word) == 0)
            return &daemon;
    return nullptr;
}
