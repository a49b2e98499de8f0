// ThreadGroup: an Object that knows the threads belonging to it, in the order they joined.
//
// A member thread holds a reference on its group, so a group lives as long as any member does;
// the group holds no references on its threads. The list of members is read and changed only
// under the group's monitor mutex, taken after the moving thread's own group mutex.
#pragma once

#include <functional>

#include "lang/Object.h"
#include "util/DList.h"

class Thread;

class ThreadGroup : public Object {
public:
    ThreadGroup() = default;
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;
    ~ThreadGroup() override;

    int getThreadCount() const;

    bool contains(const Thread* thread) const;

    // Calls visit for each member from the oldest on, holding the group's monitor mutex: visit
    // must not take a reference on the thread, which may be in its destructor, nor move threads
    // between groups.
    void forEachThread(const std::function<void(const Thread&)>& visit) const;

private:
    friend class Thread; // appends and unlinks itself through its group mutex

    void append(Thread* thread);
    void unlink(Thread* thread);

    DList _threads;
};
