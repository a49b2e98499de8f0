// The parts of Thread about how a thread is created and what it costs: attributes and stacks,
// scheduling, groups, CPU times and the thread package.
#include "lang/Thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "io/BufferedFile.h"
#include "lang/Monitor.h"
#include "lang/ThreadGroup.h"
#include "lang/ThreadStack.h"
#include "lang/Throwable.h"
#include "lib/IOException.h"
#include "util/DeltaTime.h"
#include "util/StringParser.h"

namespace {

constexpr uint32_t defaultStackSize = 131072;

// Destroys and deletes attributes made by pthread_attr_init.
struct AttributesDeleter {
    void operator()(pthread_attr_t* attributes) const {
        pthread_attr_destroy(attributes);
        delete attributes;
    }
};
using OwnedAttributes = std::unique_ptr<pthread_attr_t, AttributesDeleter>;

void check(int result, const char* failure) {
    if (result != 0)
        throw RuntimeException::withStatus(failure, result);
}

void applyScheduling(pthread_attr_t* attributes, const Thread::Attributes& wanted) {
    check(pthread_attr_setscope(attributes, wanted.scope), "Error setting thread contention scope");
    check(pthread_attr_setinheritsched(attributes, PTHREAD_EXPLICIT_SCHED),
          "Error setting thread explicit scheduling");
    check(pthread_attr_setschedpolicy(attributes, wanted.policy), "Error setting thread scheduling policy");
    if (int result = pthread_attr_setschedparam(attributes, &wanted.param)) {
        String text("Error setting thread scheduling parameters (priority=");
        text.append(wanted.param.sched_priority).append(')');
        throw RuntimeException::withStatus(text, result);
    }
}

// The position just past the command's closing parenthesis: the command is the one field that
// may hold blanks and parentheses, and nothing after it does.
int afterCommand(const StringDsc& line) {
    for (int position = line.length; position > 0; position--)
        if (line[position - 1] == ')')
            return position;
    return 0;
}

// Moves to field 14 of the statistics line (the user ticks) from just past the command (field 2).
void skipToUserTicks(StringParser& parser) {
    constexpr int fieldsAfterCommand = 12;
    for (int blank = 0; blank < fieldsAfterCommand && !parser.atEnd(); blank++) {
        while (!parser.atEnd() && parser.lookAhead() != ' ')
            parser.advance(1);
        parser.advance(1);
    }
}

} // namespace

Resources Thread::getMaxResources() const {
    return Resources(1, 2, 1);
}

const Thread::Attributes* Thread::getAttributes() const {
    return nullptr;
}

void Thread::setUserStackAllocation(bool on) {
    _userStackAllocation = on;
}

bool Thread::getUserStackAllocation() {
    return _userStackAllocation;
}

pthread_attr_t* Thread::applyAttributes(const Attributes* attributes) {
    OwnedAttributes made(new pthread_attr_t);
    if (int result = pthread_attr_init(made.get())) {
        delete made.release();
        throw RuntimeException::withStatus("Error creating thread attributes", result);
    }
    size_t size = attributes != nullptr ? attributes->stackSize : defaultStackSize;
    std::unique_ptr<ThreadStack> stack;
    if (_userStackAllocation) {
        stack = std::make_unique<ThreadStack>(size);
        // The region handed to the thread begins with the guard page, as the system library's
        // own stacks do. The system library leaves a stack it was given unguarded, whatever the
        // guard size says: the protected page is the guard.
        check(pthread_attr_setstack(made.get(), stack->getBase(), size), "Error allocating thread stack");
        check(pthread_attr_setguardsize(made.get(), ThreadStack::getPageSize()),
              "Error allocating thread stack");
    } else {
        check(pthread_attr_setstacksize(made.get(), size), "Error setting thread stack size");
    }
    if (attributes != nullptr) {
        applyScheduling(made.get(), *attributes);
        _policy = attributes->policy;
        _nice = attributes->nice;
    }
    delete _stack;
    _stack = stack.release();
    return made.release();
}

Status AdjustScheduling(const Thread::Attributes& attributes) {
    if (int result = pthread_setschedparam(pthread_self(), attributes.policy, &attributes.param))
        return Status(result);
    if (attributes.policy == SCHED_OTHER && setpriority(PRIO_PROCESS, 0, attributes.nice) != 0)
        return Status(errno);
    return Status();
}

// The new group's reference is taken before the old one goes, and the old group's mutex is let go
// before the new group's is taken.
void Thread::joinGroup(Ptr<ThreadGroup> group) {
    Mutex::Guard guard(_groupMutex);
    if (_group)
        _group->unlink(this);
    Ptr<ThreadGroup> old = std::move(_group);
    _group = group;
    if (_group)
        _group->append(this);
}

void Thread::leaveGroup() {
    joinGroup(nullptr);
}

Ptr<ThreadGroup> Thread::getGroup() {
    Mutex::Guard guard(_groupMutex);
    return _group;
}

bool Thread::getCpuTimes(DeltaTime& systemTime, DeltaTime& userTime) {
    int tid = _tid.load(std::memory_order_acquire);
    if (tid == -1)
        return false;
    String name("/proc/self/task/");
    name.append(tid).append("/stat");
    BufferedFile file;
    try {
        file.open(name, 0, nullptr);
        String line;
        if (!file.getTextLine(line)) {
            file.close();
            return false;
        }
        StringParser parser(line, afterCommand(line));
        skipToUserTicks(parser);
        long long ticks = sysconf(_SC_CLK_TCK);
        long long user = parser.scanInt64();
        parser.skipChar(' ');
        long long system = parser.scanInt64();
        userTime = DeltaTime::fromMilliseconds(user * 1000 / ticks);
        systemTime = DeltaTime::fromMilliseconds(system * 1000 / ticks);
        file.close();
        return true;
    } catch (const IOException&) {
    } catch (const ParseException&) {
    }
    try {
        file.close();
    } catch (const IOException&) {
    }
    return false;
}

String Thread::packageName() {
    char buffer[256];
    if (confstr(_CS_GNU_LIBPTHREAD_VERSION, buffer, sizeof buffer) == 0)
        throw RuntimeException::withStatus("Error reading GNU_LIBPTHREAD_VERSION", errno);
    return String(buffer);
}

bool Thread::oldLinuxThreads() {
    return packageName().startsWith(CString("linuxthreads-"));
}
