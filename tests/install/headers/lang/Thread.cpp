#include "lang/Thread.h"

void endOfThread() {}

void callEach(Ptr<ThreadGroup>& group, DeltaTime& systemTime, DeltaTime& userTime, const WaitingTime& time,
              const MonotonicDeadline& deadline, pollfd* descriptor) {
    Ptr<Thread> thread(new Thread(CString("worker")));
    Ptr<Thread> member(new Thread(group, CString("member")));
    thread->run();
    thread->start();
    const String name = thread->getName();
    const Resources cost = thread->getMaxResources();
    thread->interrupt();
    const Thread::Attributes* attributes = thread->getAttributes();
    Thread::setUserStackAllocation(Thread::getUserStackAllocation());
    static_cast<void>(thread->applyAttributes(attributes));
    thread->joinGroup(group);
    thread->joinGroup(nullptr);
    thread->leaveGroup();
    Ptr<ThreadGroup> itsGroup = thread->getGroup();
    static_cast<void>(thread->getCpuTimes(systemTime, userTime));
    const String package = Thread::packageName();
    static_cast<void>(Thread::oldLinuxThreads());
    Thread::setEndOfThreadHook(endOfThread);
    static_cast<void>(thread->getSelf());
    static_cast<void>(thread->getPid());
    thread->join();
    static_cast<void>(Thread::getCurrentThread());
    Ptr<Thread> current = Thread::currentThread();
    Thread::ensureReadyForMultipleThreads();
    static_cast<void>(Thread::interrupted());
    Thread::checkForInterruption();
    thread->checkForInterruptionL();
    Thread::sleep(1);
    static_cast<void>(Thread::poll(descriptor, 1));
    thread->suspend(time);
    thread->suspend(deadline);
    thread->resume();
    thread->waitForSuspend();
    const Status status = AdjustScheduling(*attributes);
}
