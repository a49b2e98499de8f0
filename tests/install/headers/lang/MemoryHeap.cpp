#include "lang/MemoryHeap.h"

void callEach(size_t size) {
    size_t actual;
    void* block = MemoryHeap::allocate(size);
    block = MemoryHeap::reallocate(block, size * 2);
    block = MemoryHeap::reallocate(block, size * 4, actual);
    MemoryHeap::free(block);
    MemoryHeap::free(MemoryHeap::allocate(size, actual));
    MemoryHeap::freeAligned(MemoryHeap::allocateAligned(size, 64), 64);
    MemoryHeap::enableUsageAccounting();
    static_cast<void>(MemoryHeap::hasUsageAccounting());
    static_cast<void>(MemoryHeap::getMemoryUsage());
    static_cast<void>(MemoryHeap::trimMemory());
    static_cast<void>(MemoryHeap::limitMemoryPools());
    MemoryHeap::markMemory(1, 2);
    MemoryHeap::setDefaultMark(1);
    MemoryHeap::listMemory(nullptr, 1);
    static_cast<void>(MemoryHeap::countMemory(1));
}
