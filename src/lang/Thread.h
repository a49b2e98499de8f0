// Thread: a POSIX thread as an Object that runs run() when started, interruptible and suspendable.
//
// Hand a Thread to a Ptr before start(): while it runs the thread holds its own reference, so
// the object outlives run(); an object destroyed unjoined detaches its thread. A Thread declared
// as a local or a member is deleted through the heap when that reference goes, and the heap's
// signature check aborts the process: make it with new. The process is
// single-threaded until the first start(), and until then sleep() and poll() are plain system
// calls. A thread's own mutex guards its flags and is never held while taking another lock;
// its group mutex is taken before the monitor mutex of a group it joins or leaves.
#pragma once

#include <poll.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdint>

#include "lang/CondVar.h"
#include "lang/Mutex.h"
#include "lang/Ptr.h"
#include "lang/Resources.h"
#include "lang/Runnable.h"
#include "lang/String.h"
#include "lang/ThreadGroup.h"
#include "lib/status.h"
#include "util/DList.h"

class DeltaTime;
class ThreadStack;
class MonotonicDeadline;
class WaitingTime;

class Thread : public Runnable, public Item {
public:
    // The stack and scheduling that a subclass asks for through getAttributes().
    struct Attributes {
        int scope;                // PTHREAD_SCOPE_SYSTEM or PTHREAD_SCOPE_PROCESS
        int policy;               // SCHED_OTHER, SCHED_FIFO or SCHED_RR
        struct sched_param param; // its sched_priority is the priority
        int nice;                 // given to the thread when policy is SCHED_OTHER
        uint32_t stackSize;       // in bytes
    };

    // Called by every thread the library started, on that thread, once run() has ended and the
    // thread has left its group.
    using EndOfThreadHook = void (*)();

    explicit Thread(const CString& name);
    // The same, as a member of group (which may be null).
    Thread(Ptr<ThreadGroup> group, const CString& name);
    ~Thread() override;

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Does nothing; subclasses override it. An InterruptedException that leaves it ends the
    // thread quietly; any other exception ends the process.
    void run() override;

    // Creates the POSIX thread with the attributes of getAttributes() (without them a 128 KiB
    // stack and the creator's scheduling), which runs run(); makes the process ready for threads
    // first. IllegalStateException when already started; RuntimeException when the system
    // refuses.
    virtual void start();

    virtual String getName() const;

    // What one thread costs: 1 process, 2 file handles (the interruption pipe) and 1 thread.
    virtual Resources getMaxResources() const;

    // Marks the thread interrupted and wakes it from a sleep, a suspension or a poll.
    virtual void interrupt();

    // The stack and scheduling to start with; null, the default, asks for none.
    virtual const Attributes* getAttributes() const;

    // Whether start() maps each thread's stack itself, with a guard page; set it before threads
    // are started.
    static void setUserStackAllocation(bool on);
    static bool getUserStackAllocation();

    // New POSIX attributes for this thread from attributes (null: the defaults); the caller
    // destroys and deletes them. Maps the stack when user stack allocation is on; the thread
    // keeps that mapping. RuntimeException, having released what it made, when the system
    // refuses a setting.
    pthread_attr_t* applyAttributes(const Attributes* attributes);

    // Moves this thread from its group, if any, to group (null: to none).
    void joinGroup(Ptr<ThreadGroup> group);
    void leaveGroup();
    Ptr<ThreadGroup> getGroup();

    // The CPU time this thread has spent in the kernel and in user mode, from the kernel's
    // statistics of the task; false, leaving both unchanged, when they cannot be read (the
    // thread never ran, or has ended).
    bool getCpuTimes(DeltaTime& systemTime, DeltaTime& userTime);

    // The POSIX thread package's name and version, as "NPTL 2.36"; RuntimeException when the
    // system cannot tell.
    static String packageName();
    static bool oldLinuxThreads();

    // Installs what every library thread calls as it ends (null: nothing).
    static void setEndOfThreadHook(EndOfThreadHook hook);

    // The POSIX handle; IllegalStateException before start().
    pthread_t getSelf();

    // The kernel's thread id; IllegalStateException before the thread runs.
    int getPid();

    // Waits for the thread to end; returns at once if it never started or was joined already,
    // whichever thread asks. Any number of threads may join at once: all of them return once the
    // thread has ended. RuntimeException "Unable to join thread \"" + name + "\"" with the error,
    // EDEADLK when the thread joins itself.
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
    // counts the interruption pipe too when it was ready, and -1 with EINTR when a signal cut it
    // short, so that a caller can act on its signal flags; a caller that must wait on repeats
    // it with what is left of its own deadline. InterruptedIOException when interrupted
    // (multi-threaded mode); RuntimeException when the thread's first poll cannot make its
    // interruption pipe.
    static int poll(pollfd* fd, int timeout);

    // Called by this thread on itself: sleeps once, until resume(), the deadline or an
    // interruption (InterruptedException). Returns at once when resume() came first.
    void suspend(const WaitingTime& time);
    // The same until a deadline on CLOCK_MONOTONIC, for a caller that gave a length of time.
    void suspend(const MonotonicDeadline& deadline);

    // Ends a suspend() of this thread, or makes the next one return at once.
    void resume();

    // Blocks the caller until this thread is inside suspend(), looking every 5 ms.
    void waitForSuspend();

private:
    friend class Monitor; // links threads into its waiting list through _nextWaiting

    static void* entryPoint(void* thread);
    static void sleepWithoutThread(unsigned int msec);
    template <typename Deadline> void suspendUntil(const Deadline& deadline);
    void releaseStack();
    // RuntimeException "Unable to join thread \"" + name + "\"" with error.
    [[noreturn]] void throwJoinFailure(int error) const;
    void throwIfInterruptedL();
    void consumeInterruptionL();
    void makeInterruptionPipeL();
    void writeInterruptionByteL();
    // Drops a resume() that no suspension has consumed.
    void forgetResume();

    String _name;
    pthread_t _handle;
    Mutex _threadMutex;
    CondVar _condition;
    CondVar _joinCondition; // where joiners wait while another join() is inside pthread_join
    bool _interrupted;      // authoritative; the pipe holds one byte exactly while this is set
    bool _resumed;
    bool _suspended;
    bool _joined;
    bool _joining;            // a join() is inside pthread_join; other joiners wait for it
    int _interruptionPipe[2]; // read end (non-blocking), write end; -1 until the first poll()
    Thread* _nextWaiting;
    int _policy; // scheduling policy applied at start; 0 is SCHED_OTHER
    int _nice;   // nice value the thread gives itself when _policy is SCHED_OTHER
    std::atomic<int> _tid;
    Mutex _groupMutex;
    Ptr<ThreadGroup> _group;
    ThreadStack* _stack; // the stack the library mapped for this thread, or null

    static std::atomic<bool> _multipleThreads;
    static pthread_key_t _threadObjectKey;
    static bool _userStackAllocation;
};

// Gives the calling thread the policy and parameters of attributes and, for SCHED_OTHER, its
// nice value; the error number of the call that failed, or 0.
Status AdjustScheduling(const Thread::Attributes& attributes);
