#include "lang/MemoryHeap.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "lang/Assert.h"
#include "lang/TerminationHandler.h"
#include "lang/Throwable.h"

namespace {

// The header right before every caller pointer; the signature is the word next to it.
struct Region {
    uint64_t size;      // Bytes requested from glibc if accounted when made, else 0.
    uint32_t front;     // Bytes from glibc's pointer to the caller's: frontRoom or the alignment.
    uint32_t signature; // Always regionSignature while the block belongs to the heap.
};

constexpr uint32_t regionSignature = 0xABCDDCAB;

// Bytes in front of the caller's pointer; 16 keep glibc's alignment, which operator new must guarantee.
constexpr size_t frontRoom = 16;

// Set once, normally before any thread exists; atomic so a late switch is no race.
std::atomic<bool> usageAccounting{false};
// Constant-initialised: blocks are made and freed before any constructor runs.
constinit std::atomic<uint64_t> bytesInUse{0};

Region* regionOf(void* p) {
    return reinterpret_cast<Region*>(static_cast<char*>(p) - sizeof(Region));
}

// Writes the header of a block of total bytes at base; returns the caller's pointer, front bytes on.
void* finishRegion(void* base, size_t front, size_t total) {
    char* p = static_cast<char*>(base) + front;
    Region* region = regionOf(p);
    region->signature = regionSignature;
    region->front = static_cast<uint32_t>(front);
    region->size = usageAccounting.load(std::memory_order_relaxed) ? total : 0;
    if (region->size != 0)
        bytesInUse.fetch_add(region->size);
    return p;
}

void unaccount(const Region* region) {
    if (usageAccounting.load(std::memory_order_relaxed))
        bytesInUse.fetch_sub(region->size);
}

// Null when glibc fails or size plus the header room would wrap around.
void* tryAllocate(size_t size) noexcept {
    if (size > SIZE_MAX - frontRoom)
        return nullptr;
    size_t total = size + frontRoom;
    void* base = malloc(total);
    return base ? finishRegion(base, frontRoom, total) : nullptr;
}

// The front room of an over-aligned block is one alignment unit, so the
// caller's pointer keeps the alignment and the header still sits before it.
void* tryAllocateAligned(size_t size, size_t alignment) noexcept {
    if (alignment <= frontRoom)
        return tryAllocate(size);
    if (size > SIZE_MAX - alignment || alignment > UINT32_MAX)
        return nullptr;
    size_t total = size + alignment;
    void* base = nullptr;
    if (posix_memalign(&base, alignment, total) != 0)
        return nullptr;
    return finishRegion(base, alignment, total);
}

void* allocateOrThrow(size_t size) {
    void* p = tryAllocate(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* allocateAlignedOrThrow(size_t size, std::align_val_t alignment) {
    return MemoryHeap::allocateAligned(size, static_cast<size_t>(alignment));
}

// Deallocation functions must not throw: a foreign pointer ends the process.
void releaseOrDie(void* p) noexcept {
    try {
        MemoryHeap::free(p);
    } catch (const std::exception& e) {
        die(e);
    }
}

void releaseAlignedOrDie(void* p, std::align_val_t alignment) noexcept {
    try {
        MemoryHeap::freeAligned(p, static_cast<size_t>(alignment));
    } catch (const std::exception& e) {
        die(e);
    }
}

// The usable size of the class of a request; std::bad_alloc when rounding up
// would wrap around.
size_t sizeClassOf(size_t request) {
    if (request <= 256) // the powers of two from 16; then 1024, there is no 512 class
        return request <= 16 ? 16 : size_t{1} << (64 - __builtin_clzll(request - 1));
    if (request <= 1024)
        return 1024;
    constexpr size_t step = 8192;
    size_t rounded = request / step * step;
    if (rounded > SIZE_MAX - step)
        throw std::bad_alloc();
    return rounded + step;
}

Region* checkedRegion(void* p);

} // namespace

// Every allocation function the compiler may call goes through the heap, so no
// block bypasses the header and every delete finds one. The nothrow forms
// return null where the others throw std::bad_alloc; none calls a new-handler:
// a failed request is reported at once. Alignments up to 16 take the plain
// path, since every block is 16-byte aligned anyway.
void* operator new(size_t size) {
    return allocateOrThrow(size);
}
void* operator new[](size_t size) {
    return allocateOrThrow(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return tryAllocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return tryAllocate(size);
}
void* operator new(size_t size, std::align_val_t alignment) {
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return tryAllocateAligned(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return tryAllocateAligned(size, static_cast<size_t>(alignment));
}

void* MemoryHeap::allocate(size_t size) {
    return allocateOrThrow(size);
}

void* MemoryHeap::allocate(size_t size, size_t& actual) {
    size_t usable = sizeClassOf(size);
    void* p = allocateOrThrow(usable);
    actual = usable;
    return p;
}

void* MemoryHeap::allocateAligned(size_t size, size_t alignment) {
    void* p = tryAllocateAligned(size, alignment);
    if (!p)
        throw std::bad_alloc();
    return p;
}

namespace {

// The header of a block given back, once checked. A foreign pointer's header lies outside
// our blocks: the sanitizers must not stop that read, the signature test reports it.
__attribute__((no_sanitize("address", "alignment", "thread"))) Region* checkedRegion(void* p) {
    Region* region = regionOf(p);
    ASSERT_AT(179, region->signature == 0xABCDDCAB);
    return region;
}

} // namespace

void MemoryHeap::free(void* p) {
    if (!p)
        return;
    Region* region = checkedRegion(p);
    unaccount(region);
    ::free(static_cast<char*>(p) - region->front);
}

void MemoryHeap::freeAligned(void* p, size_t) {
    // The header tells where the block begins.
    free(p);
}

namespace {

// realloc keeps no alignment above glibc's own: an over-aligned block moves to a new one of its
// alignment. On std::bad_alloc the old block is intact.
void* moveAligned(void* p, const Region& region, size_t size) {
    void* moved = MemoryHeap::allocateAligned(size, region.front);
    size_t usable = malloc_usable_size(static_cast<char*>(p) - region.front) - region.front;
    memcpy(moved, p, std::min(usable, size));
    MemoryHeap::free(p);
    return moved;
}

} // namespace

void* MemoryHeap::reallocate(void* p, size_t size) {
    if (!p)
        return allocate(size);
    Region* region = checkedRegion(p);
    if (region->front != frontRoom)
        return moveAligned(p, *region, size);
    if (size > SIZE_MAX - frontRoom)
        throw std::bad_alloc();
    uint64_t oldSize = region->size;
    unaccount(region);
    size_t total = size + frontRoom;
    void* base = realloc(static_cast<char*>(p) - frontRoom, total);
    if (!base) {
        // realloc left the old block as it was; put it back on the counter.
        region->signature = regionSignature;
        if (usageAccounting.load(std::memory_order_relaxed))
            bytesInUse.fetch_add(oldSize);
        throw std::bad_alloc();
    }
    return finishRegion(base, frontRoom, total);
}

void* MemoryHeap::reallocate(void* p, size_t size, size_t& actual) {
    size_t usable = sizeClassOf(size);
    void* resized = reallocate(p, usable);
    actual = usable;
    return resized;
}

void MemoryHeap::enableUsageAccounting() {
    usageAccounting.store(true);
}

bool MemoryHeap::hasUsageAccounting() {
    return usageAccounting.load(std::memory_order_relaxed);
}

size_t MemoryHeap::getMemoryUsage() {
    return bytesInUse.load();
}

int MemoryHeap::trimMemory() {
    return malloc_trim(0);
}

void MemoryHeap::markMemory(short, short) {}

void MemoryHeap::setDefaultMark(short) {}

void MemoryHeap::listMemory(void*, short) {}

int MemoryHeap::countMemory(short) {
    return 0;
}

// The deallocation functions that go with the allocation functions above.
void operator delete(void* p) noexcept {
    releaseOrDie(p);
}
void operator delete[](void* p) noexcept {
    releaseOrDie(p);
}
void operator delete(void* p, size_t) noexcept {
    releaseOrDie(p);
}
void operator delete[](void* p, size_t) noexcept {
    releaseOrDie(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    releaseOrDie(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    releaseOrDie(p);
}
void operator delete(void* p, std::align_val_t alignment) noexcept {
    releaseAlignedOrDie(p, alignment);
}
void operator delete[](void* p, std::align_val_t alignment) noexcept {
    releaseAlignedOrDie(p, alignment);
}
void operator delete(void* p, size_t, std::align_val_t alignment) noexcept {
    releaseAlignedOrDie(p, alignment);
}
void operator delete[](void* p, size_t, std::align_val_t alignment) noexcept {
    releaseAlignedOrDie(p, alignment);
}
void operator delete(void* p, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    releaseAlignedOrDie(p, alignment);
}
void operator delete[](void* p, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    releaseAlignedOrDie(p, alignment);
}
