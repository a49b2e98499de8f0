// The supervisor's record file on its own: what is published is read back
// whole, and a record that is torn, short or open to other writers is not
// believed.

#include "SupervisorRecord.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

const char* const recordPath = "/run/record.state";

class SupervisorRecordTest : public testing::Test {
protected:
    void SetUp() override {
        if (Sandbox::isActive())
            Sandbox::reset();
    }
};

const SupervisorRecord sample{4321, 4322, 1000, 250000, 3, true, false, 11};

TEST_F(SupervisorRecordTest, WhatIsPublishedIsReadBack) {
    SANDBOX_OR_SKIP();
    // A file left at the path, writable by all, gives way to a fresh one.
    ASSERT_TRUE(writeFile(recordPath, "old text", 0666));
    const int descriptor = createSupervisorRecord(recordPath);
    ASSERT_GE(descriptor, 0);
    struct stat status;
    ASSERT_EQ(stat(recordPath, &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    for (const SupervisorRecord& written : {sample, SupervisorRecord{4321, 0, 1000, 0, 0, false, false, 0}}) {
        ASSERT_EQ(publishSupervisorRecord(descriptor, written), 0);
        SupervisorRecord read{};
        ASSERT_TRUE(readSupervisorRecord(recordPath, read));
        EXPECT_EQ(read.supervisor, written.supervisor);
        EXPECT_EQ(read.daemon, written.daemon);
        EXPECT_EQ(read.startedMs, written.startedMs);
        EXPECT_EQ(read.endedMs, written.endedMs);
        EXPECT_EQ(read.restarts, written.restarts);
        EXPECT_EQ(read.ended, written.ended);
        EXPECT_EQ(read.endedByExit, written.endedByExit);
        EXPECT_EQ(read.endCode, written.endCode);
    }
    // Every event rewrites the record in place: the file does not grow.
    ASSERT_EQ(stat(recordPath, &status), 0);
    const off_t size = status.st_size;
    for (int event = 0; event < 100; ++event)
        ASSERT_EQ(publishSupervisorRecord(descriptor, sample), 0);
    ASSERT_EQ(stat(recordPath, &status), 0);
    EXPECT_EQ(status.st_size, size);
    close(descriptor);
}

TEST_F(SupervisorRecordTest, RecordsNotToBeBelieved) {
    SANDBOX_OR_SKIP();
    const struct {
        const char* name;
        std::function<bool()> spoil; // applied to a good record
    } cases[] = {
        {"a torn record", [] { return truncate(recordPath, 20) == 0 && truncate(recordPath, 48) == 0; }},
        {"a short record", [] { return truncate(recordPath, 20) == 0; }},
        {"a byte changed",
         [] {
             const int descriptor = open(recordPath, O_WRONLY);
             const bool changed = descriptor >= 0 && pwrite(descriptor, "\x7f", 1, 9) == 1;
             close(descriptor);
             return changed;
         }},
        {"open to group writers", [] { return chmod(recordPath, 0664) == 0; }},
        {"no file", [] { return unlink(recordPath) == 0; }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const int descriptor = createSupervisorRecord(recordPath);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(publishSupervisorRecord(descriptor, sample), 0);
        close(descriptor);
        SupervisorRecord read{};
        ASSERT_TRUE(readSupervisorRecord(recordPath, read)) << "the good record";
        ASSERT_TRUE(row.spoil());
        EXPECT_FALSE(readSupervisorRecord(recordPath, read));
    }
}

} // namespace
