// Reading a daemon's pid file, shared by the stop and the status commands:
// the open never waits and accepts only what a daemon writes, and of the text
// only the unsigned decimal number at its start is read. Plain functions; the
// caller owns the FILE.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>

// Opens path for reading without waiting for the writer of a FIFO. A FIFO,
// device or socket is refused with ENXIO, as the kernel refuses to open a
// socket; a directory opens, and its read fails. Null with errno set on
// failure; status receives the file's fstat.
FILE* openPidFile(const char* path, struct stat& status);

struct PidFileText {
    enum Outcome {
        Number,     // pid holds a positive pid_t
        Empty,      // the daemon has not written its id yet
        NotANumber, // no number at the start, or none that is a process id
        ReadError,  // error holds the errno
    };
    Outcome outcome;
    pid_t pid;
    int error;
};

// The process id at the start of file; leading white space is allowed.
PidFileText readProcessId(FILE* file);
