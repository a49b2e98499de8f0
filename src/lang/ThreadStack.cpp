#include "lang/ThreadStack.h"

#include <elf.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "lang/Throwable.h"
#include "lib/status.h"

namespace {

// Constant-initialised, so that it exists before any static constructor starts a thread.
constinit std::mutex releasedMutex;
DList released; // of ThreadStack, guarded by releasedMutex

// Whether the program asks for executable stacks, as the system library decides for its own
// thread stacks: by the program's PT_GNU_STACK header, executable when it has none.
bool programWantsExecutableStacks() {
    static const bool wanted = [] {
        const auto* headers = reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR));
        unsigned long count = getauxval(AT_PHNUM);
        for (unsigned long i = 0; headers != nullptr && i < count; i++)
            if (headers[i].p_type == PT_GNU_STACK)
                return (headers[i].p_flags & PF_X) != 0;
        return true;
    }();
    return wanted;
}

} // namespace

size_t ThreadStack::getPageSize() {
    return static_cast<size_t>(getpagesize());
}

ThreadStack::ThreadStack(size_t size) : _base(nullptr), _length(0), _thread(0) {
    size_t page = getPageSize();
    size_t length = (size + 2 * page - 1) / page * page;
    // Read and write only: code on a stack is what an overflow exploit runs, and nothing else
    // belongs there unless the program says so. MAP_STACK, as the system library maps its own
    // stacks: the kernel gives such a mapping no huge pages and keeps it apart from the heap's.
    int protection = PROT_READ | PROT_WRITE | (programWantsExecutableStacks() ? PROT_EXEC : 0);
    void* base = mmap(nullptr, length, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED)
        throw RuntimeException::withStatus("Error allocating thread stack", errno);
    if (mprotect(base, page, PROT_NONE) != 0) {
        int error = errno;
        munmap(base, length);
        throw RuntimeException::withStatus("Error allocating thread stack", error);
    }
    _base = base;
    _length = length;
}

ThreadStack::~ThreadStack() {
    munmap(_base, _length);
}

void ThreadStack::release(ThreadStack* stack, pthread_t thread) {
    // Set before linking: once the stack is listed, another thread may join its thread and delete
    // it at once.
    stack->_thread = thread;
    {
        std::lock_guard<std::mutex> hold(releasedMutex);
        released.linkAfter(released.getTail(), stack);
    }
    reapEnded();
}

void ThreadStack::reapEnded() {
    DList ended;
    {
        std::lock_guard<std::mutex> hold(releasedMutex);
        Item* item = released.getHead();
        while (item != nullptr) {
            // Read before the item moves, because linking it into ended changes its links.
            Item* next = item->getNext();
            // A thread that has not ended, or is the caller itself, answers with an error.
            if (pthread_tryjoin_np(static_cast<ThreadStack*>(item)->_thread, nullptr) == 0) {
                released.unlink(item);
                ended.linkAfter(ended.getTail(), item);
            }
            item = next;
        }
    }
    // Unmapping waits until releasedMutex is free, so it holds up no other thread.
    while (Item* item = ended.getHead()) {
        ended.unlink(item);
        delete static_cast<ThreadStack*>(item);
    }
}
