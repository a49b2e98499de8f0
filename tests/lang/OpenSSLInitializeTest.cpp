// The first calls of OpenSSL::initialize, in a process of their own.
//
// This executable has its own RAND_status, which the library's generator check reaches before
// OpenSSL's: it answers as the test tells it, or asks OpenSSL. Every call is counted.
#include "lang/OpenSSL.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "TestThread.h"
#include "lang/Throwable.h"

namespace {

// -1: OpenSSL answers; otherwise the answer, given after a pause of pauseMs.
std::atomic<int> generatorAnswer{-1};
std::atomic<int> pauseMs{0};
std::atomic<int> generatorChecks{0};

} // namespace

extern "C" int RAND_status() {
    generatorChecks++;
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs.load()));
    if (generatorAnswer.load() >= 0)
        return generatorAnswer.load();
    static auto real = reinterpret_cast<int (*)()>(dlsym(RTLD_NEXT, "RAND_status"));
    return real();
}

namespace {

std::string failureOfInitialize() {
    try {
        OpenSSL::initialize();
    } catch (const RuntimeException& e) {
        return e.what();
    }
    return "(no exception)";
}

TEST(OpenSSLInitializeTest, AFailedSetUpIsTriedAgainAndCallersAtOnceSetUpOnce) {
    generatorAnswer = 0;
    for (int call = 1; call <= 2; call++) {
        SCOPED_TRACE(call);
        EXPECT_EQ(failureOfInitialize(), "OpenSSL pseudo-random number generator not initialized");
        EXPECT_EQ(generatorChecks.load(), call);
    }

    // The check is slow, so that the second caller comes while the first is setting up.
    generatorAnswer = 1;
    pauseMs = 200;
    generatorChecks = 0;
    std::atomic<int> done{0};
    auto initialize = [&] {
        OpenSSL::initialize();
        done++;
    };
    Ptr<Thread> first = TestThread::start(initialize, "first");
    Ptr<Thread> second = TestThread::start(initialize, "second");
    first->join();
    second->join();
    EXPECT_EQ(done.load(), 2);
    EXPECT_EQ(generatorChecks.load(), 1);

    pauseMs = 0;
    OpenSSL::initialize();
    EXPECT_EQ(generatorChecks.load(), 1);
    EXPECT_EQ(OpenSSL::randomBytes(16).length, 16);
}

} // namespace
