#include "lang/ThreadStack.h"

void callEach(pthread_t thread) {
    ThreadStack* stack = new ThreadStack(65536);
    static_cast<void>(stack->getBase());
    static_cast<void>(stack->getLength());
    static_cast<void>(ThreadStack::getPageSize());
    ThreadStack::release(stack, thread);
    ThreadStack::reapEnded();
    delete new ThreadStack(65536);
}
