/*
 * Drives the heap through its static functions and through the global new and delete operators,
 * which these tests expect to draw on the same heap. A typical test takes a block, checks its
 * alignment, reported size or contents, and gives it back. Usage accounting is state of the whole
 * process and stays on once enabled, so the test that first expects it off has to run before
 * anything enables it, and the thread test at the end relies on it being on. A pointer from
 * elsewhere is recognised by the signature in front of it: free and reallocate throw an assertion
 * for it, while operator delete ends the process.
 */
#include "lang/MemoryHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "lang/Throwable.h"

namespace {

// The text holds the source path and line of the check, so moving that check within MemoryHeap
// means changing this string and the pattern in the death test.
const std::string signatureFailure = "`region->signature == 0xABCDDCAB' false at src/lang/MemoryHeap:179";

bool isAligned(const void* p, size_t alignment) {
    return reinterpret_cast<uintptr_t>(p) % alignment == 0;
}

// Copies the text out before the handler ends and the exception object goes with it. An action
// that returns normally yields a text no assertion has, so a missing assertion shows up as a
// mismatch. Exceptions of other types pass through to the test.
template <typename Action> std::string assertionTextOf(Action action) {
    try {
        action();
    } catch (const AssertionError& e) {
        return e.what();
    }
    return "no assertion";
}

TEST(MemoryHeapTest, SizeClasses) {
    // Up to 256 bytes the usable size is the next power of two, at least 16; beyond that come 1024
    // and 8192. From 8192 bytes on it is the next multiple of 8192 strictly above the request:
    // 8191 still gives 8192, but 8192 itself gives 16384, and 20000 gives 3 * 8192 = 24576.
    struct {
        size_t request;
        size_t usable;
    } rows[] = {{0, 16},      {1, 16},      {32, 32},      {200, 256},    {16, 16},
                {17, 32},     {33, 64},     {64, 64},      {65, 128},     {128, 128},
                {129, 256},   {256, 256},   {257, 1024},   {300, 1024},   {1024, 1024},
                {1025, 8192}, {8191, 8192}, {8192, 16384}, {8193, 16384}, {20000, 24576}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.request);
        size_t actual = 0;
        char* p = static_cast<char*>(MemoryHeap::allocate(row.request, actual));
        EXPECT_EQ(actual, row.usable);
        EXPECT_TRUE(isAligned(p, 16));
        memset(p, 0x5A, actual); // the whole usable size belongs to the caller
        MemoryHeap::free(p);
    }
}

// The size-classed resize: usable sizes of the class of the new request, contents kept.
TEST(MemoryHeapTest, ReallocateToASizeClassKeepsTheContents) {
    // The first four rows grow and the last one shrinks. The result follows from the new request
    // alone: 100000 lies between 12 and 13 times 8192, so it becomes 106496 whatever the old size
    // was.
    struct {
        size_t from, to, usable;
    } rows[] = {{16, 17, 32},
                {1024, 1025, 8192},
                {8192, 20000, 24576},
                {24576, 100000, 106496},
                {300000, 8193, 16384}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.to);
        size_t actual = 0;
        auto* p = static_cast<unsigned char*>(MemoryHeap::allocate(row.from, actual));
        // Worked out before reallocate overwrites actual with the new usable size. Growing from 16
        // to 17 must keep 16 bytes; shrinking from 300000 to 8193 must keep 8193.
        size_t kept = std::min(actual, row.to);
        // Since 7 is odd, the pattern repeats only after 256 bytes, so contents shifted by a
        // smaller distance are noticed as well.
        for (size_t i = 0; i < actual; i++)
            p[i] = static_cast<unsigned char>(i * 7);
        p = static_cast<unsigned char*>(MemoryHeap::reallocate(p, row.to, actual));
        EXPECT_EQ(actual, row.usable);
        EXPECT_TRUE(isAligned(p, 16));
        // Counting up to the first wrong byte makes a failure report the offset where the contents
        // broke.
        size_t same = 0;
        while (same < kept && p[same] == static_cast<unsigned char>(same * 7))
            same++;
        EXPECT_EQ(same, kept);
        memset(p, 0x5A, actual);
        MemoryHeap::free(p);
    }
}

TEST(MemoryHeapTest, BlocksAreSixteenByteAligned) {
    // The blocks stay allocated until the end, because a freed address could rightly be handed out
    // again. This also shows that a request for 0 bytes gets an address of its own.
    std::vector<void*> blocks;
    for (size_t size : {0, 1, 8, 15, 16, 24, 100, 4096, 100000}) {
        SCOPED_TRACE(size);
        void* p = MemoryHeap::allocate(size);
        EXPECT_TRUE(isAligned(p, 16));
        for (void* other : blocks)
            EXPECT_NE(p, other);
        blocks.push_back(p);
        // The array form of new is held only to the language's default alignment, not to the
        // heap's 16 bytes.
        char* q = new char[size + 1];
        EXPECT_TRUE(isAligned(q, __STDCPP_DEFAULT_NEW_ALIGNMENT__));
        delete[] q;
    }
    for (void* p : blocks)
        MemoryHeap::free(p);

    // Types aligned beyond the default make new and delete expressions choose the overloads that
    // take std::align_val_t, so the lines below reach the aligned operators without naming them.
    struct alignas(64) Line {
        char bytes[64];
    };
    struct alignas(4096) Page {
        char bytes[4096];
    };
    Line* line = new Line;
    Page* pages = new Page[3];
    Line* spare = new (std::nothrow) Line;
    EXPECT_TRUE(isAligned(line, 64));
    EXPECT_TRUE(isAligned(pages, 4096));
    EXPECT_TRUE(isAligned(spare, 64));
    memset(pages, 1, 3 * sizeof(Page));
    delete line;
    delete[] pages;
    delete spare;
    // An alignment below 16 does not lower the usual one. The release is given the alignment that
    // was asked for, 8, and not the 16 that resulted.
    void* small = MemoryHeap::allocateAligned(10, 8);
    EXPECT_TRUE(isAligned(small, 16));
    MemoryHeap::freeAligned(small, 8);
}

TEST(MemoryHeapTest, NullIsIgnored) {
    MemoryHeap::free(nullptr);
    MemoryHeap::freeAligned(nullptr, 64);
    delete static_cast<int*>(nullptr);
    delete[] static_cast<int*>(nullptr);
    // Called directly because a delete expression may skip the operator for a null pointer.
    operator delete(nullptr, std::align_val_t(64));
}

TEST(MemoryHeapTest, Reallocate) {
    // With a null pointer reallocate acts as a plain allocation.
    char* p = static_cast<char*>(MemoryHeap::reallocate(nullptr, 10));
    memcpy(p, "0123456789", 10);
    p = static_cast<char*>(MemoryHeap::reallocate(p, 100000));
    EXPECT_TRUE(isAligned(p, 16));
    EXPECT_EQ(std::string(p, 10), "0123456789");
    p = static_cast<char*>(MemoryHeap::reallocate(p, 4));
    EXPECT_EQ(std::string(p, 4), "0123");
    // The call throws before giving a new block, so p remains the owner and is still freed below.
    EXPECT_THROW(MemoryHeap::reallocate(p, SIZE_MAX), std::bad_alloc);
    EXPECT_EQ(std::string(p, 4), "0123"); // the old block survives a failure
    MemoryHeap::free(p);

    // An over-aligned block keeps its alignment and its contents.
    for (size_t size : {100000, 4}) {
        SCOPED_TRACE(size);
        // Only 10 bytes are requested here, so the loop covers growth to 100000 and shrinking to
        // 4. Reallocate is not told the alignment, yet has to keep it; the release must name 256
        // again.
        char* aligned = static_cast<char*>(MemoryHeap::allocateAligned(10, 256));
        memcpy(aligned, "0123456789", 10);
        aligned = static_cast<char*>(MemoryHeap::reallocate(aligned, size));
        EXPECT_TRUE(isAligned(aligned, 256));
        EXPECT_EQ(std::string(aligned, std::min<size_t>(size, 10)),
                  std::string("0123456789", std::min<size_t>(size, 10)));
        MemoryHeap::freeAligned(aligned, 256);
    }
}

TEST(MemoryHeapTest, RequestsThatWouldWrapAroundFail) {
    size_t actual = 0;
    EXPECT_THROW(MemoryHeap::allocate(SIZE_MAX), std::bad_alloc);
    // Adding the 16 bytes in front of the block gives exactly 2^64 with a 64-bit size_t, which
    // wraps to 0. Unchecked, that would pass as a tiny request.
    EXPECT_THROW(MemoryHeap::allocate(SIZE_MAX - 15), std::bad_alloc);
    // Here the rounding wraps: the next multiple of 8192 above this size is 2^64. The failed call
    // must also leave actual as it was.
    EXPECT_THROW(MemoryHeap::allocate(SIZE_MAX - 8000, actual), std::bad_alloc);
    EXPECT_EQ(actual, 0u);
    // The same edge for an aligned block: SIZE_MAX - 63 plus one alignment step of 64 wraps to 0.
    EXPECT_THROW(MemoryHeap::allocateAligned(SIZE_MAX - 63, 64), std::bad_alloc);
    // Read at run time: a constant size this large draws the compiler's object-size warning.
    const volatile size_t largest = SIZE_MAX;
    EXPECT_EQ(operator new(largest, std::nothrow), nullptr);
    EXPECT_EQ(operator new[](largest - 1, std::align_val_t(128), std::nothrow), nullptr);
    EXPECT_THROW(static_cast<void>(operator new(largest - 2)), std::bad_alloc);
}

// A pointer into zeroed memory that the heap never made; the header read in
// front of it stays inside the malloc'd block. Not inlined: the compiler would
// otherwise see calloc's block reach operator delete, which is the point here.
[[gnu::noinline]] char* foreignPointer() {
    return static_cast<char*>(calloc(1, 64)) + 16;
}

TEST(MemoryHeapTest, ForeignPointersRaiseTheSignatureAssertion) {
    char* inside = foreignPointer();
    EXPECT_EQ(assertionTextOf([&] { MemoryHeap::free(inside); }), signatureFailure);
    EXPECT_EQ(assertionTextOf([&] { MemoryHeap::reallocate(inside, 128); }), signatureFailure);
    // The assertion came before anything was released, so the block goes back to the C library at
    // its original address, 16 bytes lower.
    free(inside - 16); // the heap did not hand it to glibc
#if !defined(__SANITIZE_THREAD__)
    // Straight from malloc: glibc's chunk header lies before it, so the read is
    // mapped. ThreadSanitizer's allocator packs blocks without such a header.
    void* direct = malloc(64);
    EXPECT_EQ(assertionTextOf([&] { MemoryHeap::free(direct); }), signatureFailure);
    free(direct);
#endif

    char* block = static_cast<char*>(MemoryHeap::allocate(8));
    uint32_t saved;
    // The signature sits in the four bytes right before the block. Zeroing them makes a genuine
    // block look foreign, and memcpy avoids reading chars through a uint32_t pointer.
    memcpy(&saved, block - 4, sizeof saved);
    memset(block - 4, 0, 4);
    EXPECT_EQ(assertionTextOf([&] { MemoryHeap::free(block); }), signatureFailure);
    // Without the old value back, the final free would be refused too and the block would leak.
    memcpy(block - 4, &saved, sizeof saved);
    MemoryHeap::free(block);
}

// Each statement runs in a child process, so the abort does not end the test run. An exception
// cannot leave operator delete, hence SIGABRT here where free throws.
TEST(MemoryHeapDeathTest, DeletingAForeignPointerEndsTheProcess) {
    // Anchored at both ends, so the child's error output must be these two lines and nothing more.
    const char* report = "^\\*\\*\\* Fatal exception:\n\\*\\*\\* `region->signature == 0xABCDDCAB' false at "
                         "src/lang/MemoryHeap:179\n$";
    EXPECT_EXIT(operator delete(foreignPointer()), testing::KilledBySignal(SIGABRT), report);
    EXPECT_EXIT(operator delete[](foreignPointer(), std::nothrow), testing::KilledBySignal(SIGABRT), report);
    EXPECT_EXIT(operator delete(foreignPointer(), std::align_val_t(64)), testing::KilledBySignal(SIGABRT),
                report);
}

// Accounting cannot be switched off again, so the states follow one another here.
TEST(MemoryHeapTest, UsageAccounting) {
    EXPECT_FALSE(MemoryHeap::hasUsageAccounting());
    // Stays allocated across the switch to accounting, so that its later release meets an enabled
    // counter that never included it.
    void* early = MemoryHeap::allocate(100);
    void* other = MemoryHeap::allocate(1000);
    EXPECT_EQ(MemoryHeap::getMemoryUsage(), 0u);
    MemoryHeap::free(other);
    EXPECT_EQ(MemoryHeap::getMemoryUsage(), 0u);

    MemoryHeap::enableUsageAccounting();
    EXPECT_TRUE(MemoryHeap::hasUsageAccounting());
    // The size class row counts the rounded size, 128 + 16 = 144. The aligned row counts a whole
    // alignment step in front, 100 + 64 = 164. The two largest rows need a recorded size wider
    // than 32 bits, or the counter would not return to its old value.
    struct {
        const char* name;
        void* (*allocate)();
        void (*release)(void*);
        size_t accounted; // request plus the 16 bytes in front of the block
    } rows[] = {
        {"plain", [] { return MemoryHeap::allocate(100); }, [](void* p) { MemoryHeap::free(p); }, 116},
        {"size class",
         [] {
             size_t actual;
             return MemoryHeap::allocate(100, actual);
         },
         [](void* p) { MemoryHeap::free(p); }, 144},
        {"new", [] { return static_cast<void*>(new char[50]); },
         [](void* p) { delete[] static_cast<char*>(p); }, 66},
        {"aligned", [] { return MemoryHeap::allocateAligned(100, 64); },
         [](void* p) { MemoryHeap::freeAligned(p, 64); }, 164},
        // Mapped lazily by glibc: only the header's page is touched.
        {"4 GiB and more", [] { return MemoryHeap::allocate((4ULL << 30) + 100); },
         [](void* p) { MemoryHeap::free(p); }, (4ULL << 30) + 116},
        {"grown past 4 GiB", [] { return MemoryHeap::reallocate(MemoryHeap::allocate(100), 5ULL << 30); },
         [](void* p) { MemoryHeap::free(p); }, (5ULL << 30) + 16},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Read after SCOPED_TRACE, which may itself allocate through the counted operator new.
        // Comparing differences keeps such blocks out of the result.
        size_t before = MemoryHeap::getMemoryUsage();
        void* p = row.allocate();
        EXPECT_EQ(MemoryHeap::getMemoryUsage() - before, row.accounted);
        row.release(p);
        EXPECT_EQ(MemoryHeap::getMemoryUsage(), before);
    }

    size_t before = MemoryHeap::getMemoryUsage();
    MemoryHeap::free(early); // made before accounting: the counter is not touched
    EXPECT_EQ(MemoryHeap::getMemoryUsage(), before);

    void* grown = MemoryHeap::reallocate(nullptr, 10);
    // 10 + 16 = 26. The resize below replaces this amount with 1000 + 16 = 1016 instead of adding
    // to it, and the failed resize leaves it alone.
    EXPECT_EQ(MemoryHeap::getMemoryUsage() - before, 26u);
    grown = MemoryHeap::reallocate(grown, 1000);
    EXPECT_EQ(MemoryHeap::getMemoryUsage() - before, 1016u);
    EXPECT_THROW(MemoryHeap::reallocate(grown, SIZE_MAX), std::bad_alloc);
    EXPECT_EQ(MemoryHeap::getMemoryUsage() - before, 1016u);
    MemoryHeap::free(grown);
    EXPECT_EQ(MemoryHeap::getMemoryUsage(), before);
}

// Runs after UsageAccounting: every thread's blocks are counted, and the
// counter must come back to where it was once all are freed.
TEST(MemoryHeapTest, ThreadsAllocateAndFreeConcurrently) {
    ASSERT_TRUE(MemoryHeap::hasUsageAccounting());
    size_t before = MemoryHeap::getMemoryUsage();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t] {
            // The vector's own storage also comes from operator new, so it is counted along with
            // the blocks and released when the thread function ends.
            std::vector<void*> blocks;
            for (int i = 0; i < 20000; i++) {
                size_t actual;
                blocks.push_back(i % 3 ? MemoryHeap::allocate(i % 300 + t)
                                       : MemoryHeap::allocate(i % 5000, actual));
                // Each fourth round resizes an older block and frees the newest. At i = 7 there
                // are 7 blocks: number 1 is resized and number 6 is freed. The list grows by three
                // per four rounds, so i / 4 stays inside it and is not the block being freed.
                if (i % 4 == 3) {
                    blocks[i / 4] = MemoryHeap::reallocate(blocks[i / 4], i % 700);
                    MemoryHeap::free(blocks.back());
                    blocks.pop_back();
                }
            }
            for (void* p : blocks)
                MemoryHeap::free(p);
        });
    for (std::thread& thread : threads)
        thread.join();
    // Assigning an empty vector gives the storage back before the last reading; clear() would keep
    // it.
    threads = std::vector<std::thread>(); // its own block is counted too
    EXPECT_EQ(MemoryHeap::getMemoryUsage(), before);
}

// These calls are accepted without visible effect. What trimMemory returns may depend on the
// platform, so it is checked only for not being negative.
TEST(MemoryHeapTest, IgnoredOperations) {
    MemoryHeap::markMemory(1, 2);
    MemoryHeap::setDefaultMark(3);
    MemoryHeap::listMemory(nullptr, 1);
    EXPECT_EQ(MemoryHeap::countMemory(1), 0);
    EXPECT_GE(MemoryHeap::trimMemory(), 0);
}

} // namespace
