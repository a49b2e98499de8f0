/*
 * Keeps a group's threads linked in joining order and answers queries about them, holding the
 * group's monitor through each query and change, so that no caller sees a half-made link.
 */
#include "lang/ThreadGroup.h"

#include "lang/Assert.h"
#include "lang/Monitor.h"
#include "lang/Thread.h"

// Every member holds a reference, so no thread is left linked when the last one goes.
ThreadGroup::~ThreadGroup() {
    ASSERT(_threads.getCount() == 0, "count=%d", _threads.getCount());
}

int ThreadGroup::getThreadCount() const {
    Monitor::Synchronizer hold(*this);
    return _threads.getCount();
}

bool ThreadGroup::contains(const Thread* thread) const {
    Monitor::Synchronizer hold(*this);
    return _threads.isItemInList(thread);
}

void ThreadGroup::forEachThread(const std::function<void(const Thread&)>& visit) const {
    Monitor::Synchronizer hold(*this);
    // The cast holds because append(), the one place that links, takes a Thread.
    for (Item* item = _threads.getHead(); item != nullptr; item = item->getNext())
        visit(*static_cast<Thread*>(item));
}

void ThreadGroup::append(Thread* thread) {
    Monitor::Synchronizer hold(*this);
    // Joining at the tail keeps the oldest member at the head, where forEachThread() starts.
    _threads.linkAfter(_threads.getTail(), thread);
}

void ThreadGroup::unlink(Thread* thread) {
    Monitor::Synchronizer hold(*this);
    _threads.unlink(thread);
}
