/*
 * Checks the OpenSSL wrapper against the real library, mostly by reading the heap's usage counter
 * before and after a step. The fixture turns the accounting on and initializes OpenSSL once for
 * its suite. The cases then cover error texts, random data, the version, the allocation hooks,
 * per-thread clean-up and the registered test clean-ups. Initialization has to precede OpenSSL's
 * first allocation in the process, so the case for coming too late runs outside the fixture, in a
 * process of its own.
 */
#include "lang/OpenSSL.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestThread.h"
#include "lang/MemoryHeap.h"
#include "lang/Thread.h"

namespace {

// Copies by length, so zero bytes inside random data survive the comparison.
std::string text(const String& s) {
    return std::string(s.pointer, s.length);
}

// Every case starts from a set-up library whose allocations are counted.
class OpenSSLTest : public testing::Test {
protected:
    // Runs once, before the first case of the suite. Nothing may make OpenSSL allocate before
    // initialize(), which would then throw, as the death test shows.
    static void SetUpTestSuite() {
        MemoryHeap::enableUsageAccounting();
        OpenSSL::initialize();
    }
};

// The entries go to the calling thread's own error queue, so a test must read or clean them on the
// same thread. A count of 0 leaves the queue as it is.
void queueErrors(int count) {
    for (int i = 0; i < count; i++)
        ERR_raise_data(ERR_LIB_USER, ERR_R_PASSED_INVALID_ARGUMENT, "entry %d", i);
}

TEST_F(OpenSSLTest, ErrorsAreOneLineWithEachEntryEndedAndTheQueueEmptied) {
    OpenSSL::initialize(); // a second call does nothing
    struct {
        int queued;
    } rows[] = {{0}, {1}, {2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.queued);
        queueErrors(row.queued);
        std::string errors = text(OpenSSL::getErrors());
        // The entry texts hold no semicolon themselves, so the count equals the number of entries:
        // two queued errors give "entry 0;" and "entry 1;".
        EXPECT_EQ(std::count(errors.begin(), errors.end(), ';'), row.queued) << errors;
        EXPECT_EQ(errors.find_first_of("\r\n"), std::string::npos);
        if (row.queued > 0) {
            EXPECT_EQ(errors.back(), ';');
            EXPECT_NE(errors.find("entry 0;"), std::string::npos) << errors;
            // The reason must appear as words between colons, not as a bare code.
            EXPECT_NE(errors.find(":passed invalid argument:"), std::string::npos) << errors;
        }
        // An empty second answer proves that the first call drained the queue.
        EXPECT_EQ(text(OpenSSL::getErrors()), "");
    }
}

TEST_F(OpenSSLTest, RandomBytesAndNumbers) {
    for (int count : {0, 1, 16, 32, 1000}) {
        SCOPED_TRACE(count);
        String first = OpenSSL::randomBytes(count), second = OpenSSL::randomBytes(count);
        EXPECT_EQ(first.length, count);
        EXPECT_EQ(second.length, count);
        // Short results may be equal by chance, a single byte once in 256 pairs, and empty ones
        // always are. From 16 bytes on a match is practically impossible.
        if (count >= 16) {
            EXPECT_NE(text(first), text(second));
        }
    }
    EXPECT_THROW(OpenSSL::randomBytes(-1), IllegalArgumentException);
    unsigned int numbers[4] = {OpenSSL::random(), OpenSSL::random(), OpenSSL::random(), OpenSSL::random()};
    // Fails only if all four numbers are equal. One equal pair is legitimate for random values and
    // must not break the test.
    EXPECT_FALSE(numbers[0] == numbers[1] && numbers[1] == numbers[2] && numbers[2] == numbers[3]);
}

TEST_F(OpenSSLTest, VersionNamesTheLibrary) {
    EXPECT_EQ(text(OpenSSL::getVersion()), OpenSSL_version(OPENSSL_VERSION));
    EXPECT_EQ(text(OpenSSL::getVersion()).substr(0, 10), "OpenSSL 3.");
}

// OpenSSL's blocks carry the heap's header and count in its usage; a failed allocation of the
// heap is a null block to OpenSSL.
TEST_F(OpenSSLTest, AllocationsGoThroughTheHeap) {
    // What the heap counts for a block of size bytes of its own.
    auto heapCost = [](size_t size) {
        size_t before = MemoryHeap::getMemoryUsage();
        void* block = MemoryHeap::allocate(size);
        size_t cost = MemoryHeap::getMemoryUsage() - before;
        MemoryHeap::free(block);
        return cost;
    };
    size_t cost100 = heapCost(100), cost200 = heapCost(200);
    // A cost above the 100 bytes shows that the header is counted and that accounting is on;
    // without it the difference would be 0.
    ASSERT_GT(cost100, 100u);
    size_t before = MemoryHeap::getMemoryUsage();
    void* block = OPENSSL_malloc(100);
    ASSERT_NE(block, nullptr);
    size_t afterMalloc = MemoryHeap::getMemoryUsage();
    block = OPENSSL_realloc(block, 200);
    ASSERT_NE(block, nullptr);
    size_t afterRealloc = MemoryHeap::getMemoryUsage();
    OPENSSL_free(block);
    size_t afterFree = MemoryHeap::getMemoryUsage();
    // So near SIZE_MAX that adding a header of three bytes or more would wrap round to a tiny
    // size. The result must be null, not a block that is too small.
    void* huge = OPENSSL_malloc(SIZE_MAX - 2);
    block = OPENSSL_malloc(16);
    // As with realloc() in C, a failure leaves the old block valid and still owned by the caller,
    // so it is freed next. A block lost here would show up in afterContext.
    void* hugeAgain = OPENSSL_realloc(block, SIZE_MAX - 2);
    OPENSSL_free(block);
    // This allocation is made inside the library, so it shows that OpenSSL's internal blocks take
    // the same path as the direct calls above.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t withContext = MemoryHeap::getMemoryUsage();
    EVP_MD_CTX_free(context);
    size_t afterContext = MemoryHeap::getMemoryUsage();

    EXPECT_EQ(afterMalloc - before, cost100);
    EXPECT_EQ(afterRealloc - before, cost200);
    EXPECT_EQ(afterFree, before);
    EXPECT_EQ(huge, nullptr);
    EXPECT_EQ(hugeAgain, nullptr); // and the block is still there to free
    EXPECT_GT(withContext, before);
    EXPECT_EQ(afterContext, before);
}

// Freeing the block does not help: one allocation is enough to make OpenSSL refuse new memory
// functions. The second attempt shows that a failed initialize() does not count as done but throws
// again.
[[noreturn]] void initializeAfterOpenSSLAllocated() {
    OPENSSL_free(OPENSSL_malloc(10));
    for (int attempt = 0; attempt < 2; attempt++) {
        try {
            OpenSSL::initialize();
            fprintf(stderr, "initialized\n");
        } catch (const RuntimeException& e) {
            fprintf(stderr, "%s\n", e.what());
        }
    }
    exit(0);
}

TEST(OpenSSLDeathTest, TooLateForTheHeapIsReported) {
    // The threadsafe style starts the program anew for this one test, so OpenSSL is untouched
    // there. A plain fork would inherit a library that other cases may have initialized already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(initializeAfterOpenSSLAllocated(), testing::ExitedWithCode(0),
                "^OpenSSL allocated memory before its memory functions could be installed\n"
                "OpenSSL allocated memory before its memory functions could be installed\n$");
}

TEST_F(OpenSSLTest, ThreadCleanupFreesTheCallingThreadsErrorState) {
    size_t before = 0, queued = 0, after = 0;
    // A new thread has no error state yet, so the first reading is a true baseline. All readings
    // are taken inside it, before the clean-up at its end can blur them, and join() makes them
    // visible here.
    Ptr<Thread> thread = TestThread::start([&] {
        before = MemoryHeap::getMemoryUsage();
        queueErrors(2);
        queued = MemoryHeap::getMemoryUsage();
        OpenSSL::threadCleanup();
        after = MemoryHeap::getMemoryUsage();
    });
    thread->join();
    EXPECT_GT(queued, before);
    // All that the errors took is given back; under ThreadSanitizer OpenSSL also frees a little
    // that it made for the thread before.
    EXPECT_LE(after, before);
}

// Observes the heap from the destructor, which runs on the thread itself when the thread lets
// go last: after its end-of-thread clean-up, before the system library ends it.
class ErrorLeavingThread : public Thread {
public:
    ErrorLeavingThread(std::atomic<long long>& change, std::atomic<bool>& destroyed)
        : Thread(CString("leaves errors")), _change(change), _destroyed(destroyed) {}
    ~ErrorLeavingThread() override {
        // Signed, because usage may also fall below the first reading, and an unsigned difference
        // would then wrap to a huge value.
        _change = static_cast<long long>(MemoryHeap::getMemoryUsage()) - _before;
        // Set last: whoever sees true may read the change.
        _destroyed = true;
    }
    // Leaves its errors queued and cleans nothing up, so only the end of the thread can free them.
    void run() override {
        _before = static_cast<long long>(MemoryHeap::getMemoryUsage());
        queueErrors(2);
    }

private:
    std::atomic<long long>& _change;
    std::atomic<bool>& _destroyed;
    long long _before = 0;
};

TEST_F(OpenSSLTest, EveryLibraryThreadFreesItsErrorStateAsItEnds) {
    std::atomic<long long> change{-1};
    std::atomic<bool> destroyed{false};
    {
        // The inner block gives up the test's reference at once, which lets the running thread
        // hold the last one. That also leaves nothing to join, hence the wait for the flag.
        Ptr<Thread> thread(new ErrorLeavingThread(change, destroyed));
        thread->start();
    }
    ASSERT_TRUE(eventually([&] { return destroyed.load(); }));
    EXPECT_LE(change.load(), 0);

    size_t before = MemoryHeap::getMemoryUsage();
    for (int i = 0; i < 1000; i++) {
        Ptr<Thread> thread = TestThread::start([] { queueErrors(1); });
        thread->join();
    }
    // Exact equality over 1000 threads exposes even one byte left by each. It also needs the
    // clean-up to be finished when join() returns.
    EXPECT_EQ(MemoryHeap::getMemoryUsage(), before);
}

class RecordingCleanup : public Runnable {
public:
    RecordingCleanup(std::vector<std::string>& record, const char* name, bool registersAnother = false)
        : _record(record), _name(name), _registersAnother(registersAnother) {}
    void run() override {
        _record.push_back(_name);
        // Registers while the clean-ups are being run. The new one must neither disturb that run
        // nor be left out of it, and as it registers no other, the chain ends there.
        if (_registersAnother)
            OpenSSL::registerTestCleanup(new RecordingCleanup(_record, "late"));
    }

private:
    std::vector<std::string>& _record;
    const char* _name;
    bool _registersAnother;
};

TEST_F(OpenSSLTest, TestCleanupRunsTheCleanupsInOrderAndLeavesOpenSSLUsable) {
    std::vector<std::string> record;
    OpenSSL::registerTestCleanup(new RecordingCleanup(record, "A"));
    OpenSSL::registerTestCleanup(new RecordingCleanup(record, "B", true));
    OpenSSL::testCleanup();
    EXPECT_EQ(record, (std::vector<std::string>{"A", "B", "late"}));
    OpenSSL::testCleanup(); // the list is gone: nothing runs twice
    EXPECT_EQ(record.size(), 3u);
    // Random data and error reporting must still work after the clean-up.
    EXPECT_EQ(OpenSSL::randomBytes(16).length, 16);
    queueErrors(1);
    std::string errors = text(OpenSSL::getErrors());
    EXPECT_EQ(std::count(errors.begin(), errors.end(), ';'), 1) << errors;
}

} // namespace
