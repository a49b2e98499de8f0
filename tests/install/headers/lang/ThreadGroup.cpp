#include "lang/ThreadGroup.h"

void callEach(const Thread* thread) {
    Ptr<ThreadGroup> group(new ThreadGroup());
    static_cast<void>(group->getThreadCount());
    static_cast<void>(group->contains(thread));
    group->forEachThread([](const Thread&) {});
}
