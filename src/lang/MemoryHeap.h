// MemoryHeap: the library's allocator, a thin checked layer over glibc malloc.
//
// Every block carries a 16-byte header (64-bit size, front room, signature
// 0xABCDDCAB) right before the caller's pointer, which stays 16-byte aligned;
// the header is checked when the block comes back. The global operators new and
// delete use these routines: linking the library replaces the program's own, so a
// block from malloc (or any other allocator) handed to delete fails the header
// check and ends the process, and a block from new must not go to free(); give
// every block back to the allocator that made it. All operations are static and
// may be called from any thread.
#pragma once

#include <cstddef>

class MemoryHeap {
public:
    MemoryHeap() = delete;

    // A block of at least size usable bytes, 16-byte aligned; std::bad_alloc on failure.
    static void* allocate(size_t size);
    // A block whose usable size, size rounded up to a size class (16, 32, 64,
    // 128, 256, 1024, then multiples of 8192 above the request), is stored in actual.
    static void* allocate(size_t size, size_t& actual);
    // Resizes keeping the contents, as realloc does; null p allocates. On
    // std::bad_alloc the old block is intact and still accounted.
    static void* reallocate(void* p, size_t size);
    // The same to the size class of size, whose usable size is stored in actual.
    static void* reallocate(void* p, size_t size, size_t& actual);
    // Gives the block back; null is ignored. A pointer whose header is not the
    // heap's raises AssertionError and is not passed to glibc.
    static void free(void* p);

    // Blocks for alignments above 16 (aligned operator new); the pointer keeps
    // the header right before it. reallocate moves such a block to a new one of
    // the same alignment.
    static void* allocateAligned(size_t size, size_t alignment);
    static void freeAligned(void* p, size_t alignment);

    // Switches byte accounting on for blocks made from now on; never off again.
    static void enableUsageAccounting();
    static bool hasUsageAccounting();
    // Bytes requested from glibc (headers included) by live accounted blocks.
    static size_t getMemoryUsage();
    // malloc_trim(0).
    static int trimMemory();
    // Restricts glibc to one allocation arena (mallopt(M_ARENA_MAX, 1)) when its version
    // is above 1.11 by the test of MemoryPools.h; returns whether that was done.
    static bool limitMemoryPools();

    // Memory marks are accepted and ignored; countMemory is always 0.
    static void markMemory(short mark, short newMark);
    static void setDefaultMark(short mark);
    static void listMemory(void* context, short mark);
    static int countMemory(short mark);
};
