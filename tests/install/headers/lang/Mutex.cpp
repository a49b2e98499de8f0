#include "lang/Mutex.h"

void callEach() {
    Mutex mutex;
    mutex.lock();
    static_cast<void>(mutex.tryLock());
    static_cast<void>(mutex.getLockCountL());
    mutex.unlock();
    Mutex::Guard guard(mutex);
    guard.unlock();
    guard.lock();
    const Mutex::MutexRuntimeException failure("mutex lock failure", Status(22));
    static_cast<void>(failure.what());
    static_cast<void>(failure.getMessage());
    static_cast<void>(failure.toString());
}
