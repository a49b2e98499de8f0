#include "lang/Monitor.h"

void callEach(Thread* thread, const WaitingTime& time) {
    Monitor monitor;
    Monitor copy(monitor);
    copy = monitor;
    Monitor::Synchronizer synchronizer(monitor);
    synchronizer.unlock();
    synchronizer.lock();
    monitor.wait();
    monitor.wait(10L);
    monitor.wait(time);
    static_cast<void>(monitor.getMutex());
    static_cast<void>(monitor.ownedByCurrentThread());
    static_cast<void>(monitor.owned());
    monitor.notify();
    monitor.notifyAll();
    monitor.linkThread(thread);
    monitor.unlinkThread(thread);
}
