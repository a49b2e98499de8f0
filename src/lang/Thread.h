// Thread: a POSIX thread as an Object that runs run() when started, interruptible and suspendable.
//
// Hand a Thread to a Ptr before start(): while it runs the thread holds its own reference, so
// the object outlives run(); an object destroyed unjoined detaches its thread. The process is
// single-threaded until the first start(), and until then sleep() and poll() are plain system
// calls. A thread's own mutex guards its flags and is never held while taking another lock.
#pragma once

#include <poll.h>
#include <pthread.h>

#include <atomic>

#include "lang/CondVar.h"
#include "lang/Mutex.h"
#include "lang/Runnable.h"
#include "lang/String.h"
#include "util/DList.h"

class WaitingTime;

class Thread : public Runnable, public Item {
public:
    explicit Thread(const CString& name);
    ~Thread() override;

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Does nothing; subclasses override it. An InterruptedException that leaves it ends the
    // thread quietly; any other exception ends the process.
    void run() override;

    // Creates the POSIX thread (a 128 KiB stack), which runs run(); makes the process ready for
    // threads first. IllegalStateException when already started; RuntimeException when the
    // system refuses.
    virtual void start();

    virtual String getName() const;

    // Marks the thread interrupted and wakes it from a sleep, a suspension or a poll.
    virtual void interrupt();

    // The POSIX handle; IllegalStateException before start().
    pthread_t getSelf();

    // The kernel's thread id; IllegalStateException before the thread runs.
    int getPid();

    // Waits for the thread to end; returns at once if it never started or was joined already.
    void join();

    // The calling thread's Thread object (no reference taken); null while single-threaded and
    // on threads the library did not start.
    static Thread* getCurrentThread();
    static Ptr<Thread> currentThread();

    // Switches the process to multi-threaded mode for good, giving the calling thread a Thread
    // object. Not locked: it runs before any second thread exists.
    static void ensureReadyForMultipleThreads();

    // Consumes a pending interruption of the calling thread and tells whether there was one.
    static bool interrupted();

    // Consumes a pending interruption of the calling thread and throws InterruptedException if
    // there was one.
    static void checkForInterruption();

    // The same on this thread, for a caller that holds its mutex.
    void checkForInterruptionL();

    // Sleeps msec milliseconds; InterruptedException when interrupted (multi-threaded mode).
    static void sleep(unsigned int msec);

    // poll() on one descriptor, timeout in milliseconds or -1; returns poll's result, which
    // counts the interruption pipe too when it was ready. InterruptedIOException when
    // interrupted (multi-threaded mode).
    static int poll(pollfd* fd, int timeout);

    // Called by this thread on itself: sleeps once, until resume(), the deadline or an
    // interruption (InterruptedException). Returns at once when resume() came first.
    void suspend(const WaitingTime& time);

    // Ends a suspend() of this thread, or makes the next one return at once.
    void resume();

    // Blocks the caller until this thread is inside suspend(), looking every 5 ms.
    void waitForSuspend();

private:
    friend class Monitor; // links threads into its waiting list through _nextWaiting

    static void* entryPoint(void* thread);
    static void sleepWithoutThread(unsigned int msec);
    void throwIfInterruptedL();
    void consumeInterruptionL();
    // Drops a resume() that no suspension has consumed.
    void forgetResume();

    String _name;
    pthread_t _handle;
    Mutex _threadMutex;
    CondVar _condition;
    bool _interrupted; // authoritative; the pipe holds one byte exactly while this is set
    bool _resumed;
    bool _suspended;
    bool _joined;
    int _interruptionPipe[2]; // read end (non-blocking), write end
    Thread* _nextWaiting;
    int _policy; // scheduling policy applied at start; 0 is SCHED_OTHER
    int _nice;   // nice value the thread gives itself when _policy is SCHED_OTHER
    std::atomic<int> _tid;

    static std::atomic<bool> _multipleThreads;
    static pthread_key_t _threadObjectKey;
};
