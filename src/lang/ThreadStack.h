// ThreadStack: a thread's stack that the library mapped itself, with an inaccessible guard page
// at its low end.
//
// The owning Thread unmaps it once its thread has been joined. The stack of a thread whose
// object lets go unjoined is handed to release(): such threads are never detached but joined
// without waiting, by whichever thread next starts a thread, ends, or hands over another such
// stack, and only then is their stack unmapped: the system library keeps the thread's own data
// on it until the thread has ended. Any thread may call release() and reapEnded().
#pragma once

#include <pthread.h>

#include <cstddef>

#include "util/DList.h"

class ThreadStack : public Item {
public:
    // Maps size rounded up to whole pages plus one more page, and makes the lowest page the
    // guard; RuntimeException "Error allocating thread stack" with the error number. The stack is
    // readable and writable, and executable only when the program's PT_GNU_STACK header asks.
    explicit ThreadStack(size_t size);
    ~ThreadStack() override;

    ThreadStack(const ThreadStack&) = delete;
    ThreadStack& operator=(const ThreadStack&) = delete;

    // The lowest address, where the guard page is.
    void* getBase() const { return _base; }
    size_t getLength() const { return _length; }
    static size_t getPageSize();

    // Takes stack over from the object of a thread that nobody will join; it is unmapped once
    // the thread has ended.
    static void release(ThreadStack* stack, pthread_t thread);

    // Joins, without waiting, the released threads that have ended and unmaps their stacks.
    static void reapEnded();

private:
    void* _base;
    size_t _length;
    pthread_t _thread; // set by release()
};
