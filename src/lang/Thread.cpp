#include "lang/Thread.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

#include "lang/Assert.h"
#include "lang/Throwable.h"
#include "lib/IOException.h"
#include "util/WaitingTime.h"

std::atomic<bool> Thread::_multipleThreads(false);
pthread_key_t Thread::_threadObjectKey;

namespace {

constexpr size_t defaultStackSize = 131072;

// The main thread's object lives as long as the process; kept here so it stays reachable.
Thread* mainThread = nullptr;

int currentTid() {
    return static_cast<int>(syscall(SYS_gettid));
}

void closeDescriptor(int descriptor) {
    while (close(descriptor) != 0 && errno == EINTR) {
    }
}

// Fresh POSIX attributes with the library's default stack size; the caller destroys them.
void initializeAttributes(pthread_attr_t* attributes) {
    if (int result = pthread_attr_init(attributes))
        throw RuntimeException::withStatus("Error creating thread attributes", result);
    if (int result = pthread_attr_setstacksize(attributes, defaultStackSize)) {
        pthread_attr_destroy(attributes);
        throw RuntimeException::withStatus("Error setting thread stack size", result);
    }
}

} // namespace

Thread::Thread(const CString& name)
    : _name(name), _handle(0), _threadMutex(), _condition(_threadMutex), _interrupted(false), _resumed(false),
      _suspended(false), _joined(false), _interruptionPipe{-1, -1}, _nextWaiting(nullptr), _policy(0),
      _nice(0), _tid(-1) {
    // Close-on-exec: the pipe belongs to this process's thread, never to a program it runs.
    if (pipe2(_interruptionPipe, O_CLOEXEC) != 0)
        throw RuntimeException::withStatus("Error creating interruption pipe", errno);
    int flags = fcntl(_interruptionPipe[0], F_GETFL);
    if (flags == -1 || fcntl(_interruptionPipe[0], F_SETFL, flags | O_NONBLOCK) == -1) {
        int error = errno;
        closeDescriptor(_interruptionPipe[0]);
        closeDescriptor(_interruptionPipe[1]);
        throw RuntimeException::withStatus("Error making interruption pipe nonblocking", error);
    }
}

Thread::~Thread() {
    if (_handle != 0) {
        Mutex::Guard guard(_threadMutex);
        if (!_joined)
            pthread_detach(_handle);
    }
    closeDescriptor(_interruptionPipe[0]);
    closeDescriptor(_interruptionPipe[1]);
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
    pthread_attr_t attributes;
    initializeAttributes(&attributes);
    // The new thread's own reference, released by the thread when it ends.
    incReference();
    int result = pthread_create(&_handle, &attributes, entryPoint, this);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        _handle = 0;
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
    thread->decReference();
    pthread_setspecific(_threadObjectKey, nullptr);
    return nullptr;
}

void Thread::join() {
    if (_handle == 0)
        return;
    {
        Mutex::Guard guard(_threadMutex);
        if (_joined)
            return;
    }
    if (int result = pthread_join(_handle, nullptr)) {
        String text("Unable to join thread \"");
        text.append(_name).append('"');
        throw RuntimeException::withStatus(text, result);
    }
    Mutex::Guard guard(_threadMutex);
    _joined = true;
}

// Drains the pipe and clears the flag together, so the pipe never keeps a byte without a
// pending interruption.
void Thread::consumeInterruptionL() {
    char buffer[128];
    for (;;) {
        ssize_t count = read(_interruptionPipe[0], buffer, sizeof buffer);
        if (count > 0 || (count < 0 && errno == EINTR))
            continue;
        break;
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
        static const char byte = 'X';
        while (write(_interruptionPipe[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    _condition.signal();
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

void Thread::sleepWithoutThread(unsigned int msec) {
    struct timespec remaining = {static_cast<time_t>(msec / 1000), static_cast<long>(msec % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void Thread::sleep(unsigned int msec) {
    Thread* thread = getCurrentThread();
    if (thread == nullptr) {
        sleepWithoutThread(msec);
        return;
    }
    // A deadline counts milliseconds in an int: longer sleeps end after about 24.8 days.
    WaitingTime deadline(static_cast<int>(std::min(msec, static_cast<unsigned int>(INT_MAX))));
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
    ASSERT(this == getCurrentThread(), "this=0x%P", this);
    Mutex::Guard guard(_threadMutex);
    if (!_resumed) {
        throwIfInterruptedL();
        _suspended = true;
        try {
            _condition.wait(time);
        } catch (...) {
            _suspended = false;
            throw;
        }
        _suspended = false;
    }
    _resumed = false;
    throwIfInterruptedL();
}

void Thread::forgetResume() {
    Mutex::Guard guard(_threadMutex);
    _resumed = false;
}

void Thread::resume() {
    Mutex::Guard guard(_threadMutex);
    _resumed = true;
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
