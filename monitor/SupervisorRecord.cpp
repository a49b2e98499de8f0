#include "SupervisorRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace {

// The layout on disk, of a fixed size so that every write covers the whole
// file and a reader that meets a write half done sees a check that fails.
struct StoredRecord {
    uint32_t magic;
    int32_t supervisor;
    int32_t daemon;
    int32_t restarts;
    int64_t startedMs;
    int64_t endedMs;
    int32_t ended;
    int32_t endedByExit;
    int32_t endCode;
    uint32_t check;
};

constexpr uint32_t recordMagic = 0x7a6f6c31;

// FNV-1a over every byte before the check.
uint32_t checkOf(const StoredRecord& stored) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&stored);
    uint32_t hash = 2166136261u;
    for (size_t index = 0; index < offsetof(StoredRecord, check); ++index)
        hash = (hash ^ bytes[index]) * 16777619u;
    return hash;
}

} // namespace

long long supervisorRecordClock() {
    timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

int createSupervisorRecord(const char* path) {
    // A fresh file: one left at the path might be a link to another file.
    if (unlink(path) != 0 && errno != ENOENT)
        return -1;
    int descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (descriptor < 0)
        return -1;
    // The umask may have taken the read bits that other users need.
    if (fchmod(descriptor, 0644) != 0) {
        int error = errno;
        close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

bool isRecordAtPath(int descriptor, const char* path) {
    struct stat atPath, open;
    return lstat(path, &atPath) == 0 && fstat(descriptor, &open) == 0 && atPath.st_dev == open.st_dev &&
           atPath.st_ino == open.st_ino;
}

int publishSupervisorRecord(int descriptor, const SupervisorRecord& record) {
    StoredRecord stored{};
    stored.magic = recordMagic;
    stored.supervisor = record.supervisor;
    stored.daemon = record.daemon;
    stored.restarts = record.restarts;
    stored.startedMs = record.startedMs;
    stored.endedMs = record.endedMs;
    stored.ended = record.ended;
    stored.endedByExit = record.endedByExit;
    stored.endCode = record.endCode;
    stored.check = checkOf(stored);
    ssize_t written = pwrite(descriptor, &stored, sizeof stored, 0);
    if (written == static_cast<ssize_t>(sizeof stored))
        return 0;
    return written < 0 ? errno : ENOSPC;
}

bool readSupervisorRecord(const char* path, SupervisorRecord& record) {
    int descriptor = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return false;
    struct stat status;
    StoredRecord stored{};
    bool safe = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
                (status.st_uid == 0 || status.st_uid == geteuid());
    bool whole = safe && pread(descriptor, &stored, sizeof stored, 0) == static_cast<ssize_t>(sizeof stored);
    close(descriptor);
    if (!whole || stored.magic != recordMagic || stored.check != checkOf(stored))
        return false;
    record = SupervisorRecord{stored.supervisor, stored.daemon,     stored.startedMs,        stored.endedMs,
                              stored.restarts,   stored.ended != 0, stored.endedByExit != 0, stored.endCode};
    return true;
}
