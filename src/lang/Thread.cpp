#include "lang/Thread.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

#include "lang/Assert.h"
#include "lang/SystemCall.h"
#include "lang/ThreadGroup.h"
#include "lang/ThreadStack.h"
#include "lang/Throwable.h"
#include "lib/IOException.h"
#include "util/MonotonicDeadline.h"
#include "util/WaitingTime.h"

std::atomic<bool> Thread::_multipleThreads(false);
pthread_key_t Thread::_threadObjectKey;
bool Thread::_userStackAllocation = false;

namespace {

// The main thread's object lives as long as the process; kept here so it stays reachable.
Thread* mainThread = nullptr;

std::atomic<Thread::EndOfThreadHook> endOfThreadHook(nullptr);

int currentTid() {
    return static_cast<int>(syscall(SYS_gettid));
}

// Once: after EINTR the descriptor is released already (see SystemCall.h).
void closeDescriptor(int descriptor) {
    close(descriptor);
}

} // namespace

Thread::Thread(const CString& name)
    : _name(name), _handle(0), _threadMutex(), _condition(_threadMutex), _joinCondition(_threadMutex),
      _interrupted(false), _resumed(false), _suspended(false), _joined(false),
      _joining(false), _interruptionPipe{-1, -1}, _nextWaiting(nullptr), _policy(0), _nice(0), _tid(-1),
      _groupMutex(), _group(), _stack(nullptr) {}

// Only poll() needs the pipe, so it is made when a thread first polls: most threads never do,
// and their start costs no descriptors. A pending interruption gets its byte at once.
void Thread::makeInterruptionPipeL() {
    int ends[2];
    // Close-on-exec: the pipe belongs to this process's thread, never to a program it runs.
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw RuntimeException::withStatus("Error creating interruption pipe", errno);
    int flags = fcntl(ends[0], F_GETFL);
    if (flags == -1 || fcntl(ends[0], F_SETFL, flags | O_NONBLOCK) == -1) {
        int error = errno;
        closeDescriptor(ends[0]);
        closeDescriptor(ends[1]);
        throw RuntimeException::withStatus("Error making interruption pipe nonblocking", error);
    }
    _interruptionPipe[0] = ends[0];
    _interruptionPipe[1] = ends[1];
    if (_interrupted)
        writeInterruptionByteL();
}

Thread::Thread(Ptr<ThreadGroup> group, const CString& name) : Thread(name) {
    if (group) {
        _group = group;
        group->append(this);
    }
}

// A thread the library gave its own stack is never detached: the stack must stay mapped until
// the thread has ended, so it is joined later, without waiting, and only then unmapped.
Thread::~Thread() {
    bool joined = true;
    if (_handle != 0) {
        Mutex::Guard guard(_threadMutex);
        joined = _joined;
    }
    if (!joined) {
        if (_stack != nullptr)
            ThreadStack::release(std::exchange(_stack, nullptr), _handle);
        else
            pthread_detach(_handle);
    }
    releaseStack();
    if (_interruptionPipe[0] != -1) {
        closeDescriptor(_interruptionPipe[0]);
        closeDescriptor(_interruptionPipe[1]);
    }
    // Made with a group but never run, or moved into one after its run.
    if (_group)
        leaveGroup();
}

void Thread::releaseStack() {
    delete std::exchange(_stack, nullptr);
}

void Thread::run() {}

String Thread::getName() const {
    return _name;
}

pthread_t Thread::getSelf() {
    if (_handle == 0)
        throw IllegalStateException(CString("getSelf invoked on thread not started"));
    return _handle;
}

int Thread::getPid() {
    int tid = _tid.load(std::memory_order_acquire);
    if (tid == -1)
        throw IllegalStateException(CString("invalid pid"));
    return tid;
}

Thread* Thread::getCurrentThread() {
    if (!_multipleThreads.load(std::memory_order_acquire))
        return nullptr;
    return static_cast<Thread*>(pthread_getspecific(_threadObjectKey));
}

Ptr<Thread> Thread::currentThread() {
    return Ptr<Thread>(getCurrentThread());
}

void Thread::ensureReadyForMultipleThreads() {
    if (_multipleThreads.load(std::memory_order_acquire))
        return;
    Ptr<Thread> main(new Thread(CString("")));
    if (int result = pthread_key_create(&_threadObjectKey, nullptr))
        throw RuntimeException::withStatus("Error getting thread key", result);
    main->_handle = pthread_self();
    main->_tid.store(currentTid(), std::memory_order_release);
    pthread_setspecific(_threadObjectKey, main.get());
    // The one reference that is never released.
    main->incReference();
    mainThread = main.get();
    _multipleThreads.store(true, std::memory_order_release);
}

void Thread::start() {
    ensureReadyForMultipleThreads();
    if (_handle != 0)
        throw IllegalStateException(CString("Thread already started"));
    ThreadStack::reapEnded();
    pthread_attr_t* attributes = applyAttributes(getAttributes());
    // The new thread's own reference, released by the thread when it ends.
    incReference();
    int result = pthread_create(&_handle, attributes, entryPoint, this);
    pthread_attr_destroy(attributes);
    delete attributes;
    if (result != 0) {
        _handle = 0;
        releaseStack();
        decReference();
        throw RuntimeException::withStatus("Error starting thread", result);
    }
}

void* Thread::entryPoint(void* argument) {
    Thread* thread = static_cast<Thread*>(argument);
    if (thread->_policy == SCHED_OTHER)
        setpriority(PRIO_PROCESS, 0, thread->_nice);
    thread->_tid.store(currentTid(), std::memory_order_release);
    pthread_setspecific(_threadObjectKey, thread);
    try {
        thread->run();
    } catch (const InterruptedException&) {
        // An interruption that ends run() is an ordinary end of the thread.
    }
    // What the thread's group and the libraries keep per thread is given up here, after run()
    // and while the object is still alive; then the thread's reference goes, which may delete it.
    thread->leaveGroup();
    if (EndOfThreadHook hook = endOfThreadHook.load(std::memory_order_acquire))
        hook();
    thread->decReference();
    pthread_setspecific(_threadObjectKey, nullptr);
    ThreadStack::reapEnded();
    return nullptr;
}

void Thread::setEndOfThreadHook(EndOfThreadHook hook) {
    endOfThreadHook.store(hook, std::memory_order_release);
}

// One caller joins; any other waits until that join is over, on a condition of its own: on the
// thread's condition a joiner could take a wake-up meant for the thread (an interrupt, a resume).
// When the join is over each joiner wakes the next. The thread's own state decides: never started,
// joined, or still to be joined. Whether the caller is the thread itself is told by the caller's
// Thread object, never by comparing handles: once a join is over, the system hands the joined
// thread's handle to the next thread it makes, so a later thread, or a joiner started while the
// join ends, would take itself for the joined thread. A thread that joins itself is refused as
// pthread_join refuses it. A joined handle is never passed to pthread_join again.
void Thread::join() {
    if (_handle == 0)
        return;
    // The caller is this thread, so it runs: waiting for its end would never end.
    if (getCurrentThread() == this)
        throwJoinFailure(EDEADLK);
    {
        Mutex::Guard guard(_threadMutex);
        while (_joining)
            _joinCondition.wait(WaitingTime());
        if (_joined) {
            _joinCondition.signal();
            return;
        }
        _joining = true;
    }
    int result = pthread_join(_handle, nullptr);
    {
        Mutex::Guard guard(_threadMutex);
        _joining = false;
        _joinCondition.signal();
        if (result == 0) {
            _joined = true;
            releaseStack();
            return;
        }
    }
    throwJoinFailure(result);
}

void Thread::throwJoinFailure(int error) const {
    String text("Unable to join thread \"");
    text.append(_name).append('"');
    throw RuntimeException::withStatus(text, error);
}

// Drains the pipe and clears the flag together, so the pipe never keeps a byte without a
// pending interruption.
void Thread::consumeInterruptionL() {
    char buffer[128];
    if (_interruptionPipe[0] != -1) {
        while (retryInterrupted([&] { return read(_interruptionPipe[0], buffer, sizeof buffer); }) > 0) {
        }
    }
    _interrupted = false;
}

void Thread::throwIfInterruptedL() {
    if (!_interrupted)
        return;
    consumeInterruptionL();
    throw InterruptedException();
}

// The byte is written under the mutex and only when the flag was not yet set: every consumer
// drains and clears under the same mutex, so the pipe holds a byte exactly while an
// interruption is pending, and never more than one (the blocking write cannot block).
void Thread::interrupt() {
    Mutex::Guard guard(_threadMutex);
    if (!_interrupted) {
        _interrupted = true;
        if (_interruptionPipe[1] != -1)
            writeInterruptionByteL();
    }
    _condition.signal();
}

void Thread::writeInterruptionByteL() {
    static const char byte = 'X';
    retryInterrupted([&] { return write(_interruptionPipe[1], &byte, 1); });
}

bool Thread::interrupted() {
    Thread* thread = getCurrentThread();
    if (thread == nullptr)
        return false;
    Mutex::Guard guard(thread->_threadMutex);
    if (!thread->_interrupted)
        return false;
    thread->consumeInterruptionL();
    return true;
}

void Thread::checkForInterruption() {
    if (Thread* thread = getCurrentThread()) {
        Mutex::Guard guard(thread->_threadMutex);
        thread->throwIfInterruptedL();
    }
}

void Thread::checkForInterruptionL() {
    throwIfInterruptedL();
}

// An absolute deadline on the monotonic clock: each signal costs only its own handling, never a
// rounding of the time left, and setting the clock does not move the end.
void Thread::sleepWithoutThread(unsigned int msec) {
    struct timespec deadline = MonotonicDeadline(static_cast<long long>(msec)).asTimespec();
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void Thread::sleep(unsigned int msec) {
    Thread* thread = getCurrentThread();
    if (thread == nullptr) {
        sleepWithoutThread(msec);
        return;
    }
    // The caller asks for a length of time: the end is on the monotonic clock, so that setting the
    // wall clock neither stretches nor shortens the sleep.
    MonotonicDeadline deadline(static_cast<long long>(msec));
    // A resume() or a spurious wake-up only sends the thread back to sleep until the same deadline.
    Mutex::Guard guard(thread->_threadMutex);
    do
        thread->throwIfInterruptedL();
    while (thread->_condition.wait(deadline));
}

int Thread::poll(pollfd* fd, int timeout) {
    Thread* thread = getCurrentThread();
    if (thread == nullptr)
        return ::poll(fd, 1, timeout);
    {
        Mutex::Guard guard(thread->_threadMutex);
        if (thread->_interruptionPipe[0] == -1)
            thread->makeInterruptionPipeL();
    }
    pollfd descriptors[2] = {*fd, {thread->_interruptionPipe[0], POLLIN | POLLERR | POLLHUP, 0}};
    int result = ::poll(descriptors, 2, timeout);
    if (result > 0 && (descriptors[1].revents & POLLIN) != 0) {
        Mutex::Guard guard(thread->_threadMutex);
        if (thread->_interrupted) {
            thread->consumeInterruptionL();
            throw InterruptedIOException();
        }
    }
    *fd = descriptors[0];
    return result;
}

void Thread::suspend(const WaitingTime& time) {
    suspendUntil(time);
}

void Thread::suspend(const MonotonicDeadline& deadline) {
    suspendUntil(deadline);
}

template <typename Deadline> void Thread::suspendUntil(const Deadline& deadline) {
    ASSERT(this == getCurrentThread(), "this=0x%P", this);
    Mutex::Guard guard(_threadMutex);
    if (!_resumed) {
        throwIfInterruptedL();
        _suspended = true;
        try {
            _condition.wait(deadline);
        } catch (...) {
            _suspended = false;
            throw;
        }
        _suspended = false;
    }
    // A resume() that came with the interruption stays for the next suspension rather than being
    // lost with the exception.
    throwIfInterruptedL();
    _resumed = false;
}

void Thread::forgetResume() {
    Mutex::Guard guard(_threadMutex);
    _resumed = false;
}

void Thread::resume() {
    {
        Mutex::Guard guard(_threadMutex);
        _resumed = true;
        if (!_suspended)
            return;
    }
    // Signalled once the mutex is free: a thread woken while the mutex is still held would only
    // block on it again and have to be woken a second time. The flag is set under the mutex, so
    // the suspension either sees it or is already waiting for this signal; the object outlives
    // the call, as for any member function.
    _condition.signal();
}

void Thread::waitForSuspend() {
    for (;;) {
        {
            Mutex::Guard guard(_threadMutex);
            if (_suspended)
                return;
        }
        sleep(5);
    }
}
