/*
 * Does arithmetic on counts that may be infinite, and reads or raises the limits the system sets
 * on the process. The operators +=, -= and * of Resources work field by field through those of
 * Resource, which choose between wrapping arithmetic and the rules for the two reserved values.
 * System limits enter as counts through a conversion that turns too large a value into infinite,
 * so the arithmetic needs no special case for them. A failed getrlimit or setrlimit leaves through
 * throwWithErrno(). The last functions hold glibc's malloc to one arena if the library's version
 * allows it.
 */
#include "lang/Resources.h"

#include "lang/MemoryHeap.h"
#include "lang/MemoryPools.h"
#include "lang/Throwable.h"
#include "lib/status.h"
#include "util/StringParser.h"

#include <cerrno>
#include <gnu/libc-version.h>
#include <malloc.h>
#include <unistd.h>

namespace {

using Resource = Resources::Resource;

bool isInfiniteCount(int count) {
    return count == Resource::infinite || count == Resource::minusInfinite;
}

// Finite arithmetic wraps at 32 bits; done on unsigned values, where
// wrapping is defined.
int wrappingSum(int a, int b) {
    return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
}

int wrappingDifference(int a, int b) {
    return static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b));
}

int wrappingProduct(int a, int b) {
    return static_cast<int>(static_cast<unsigned>(a) * static_cast<unsigned>(b));
}

// Negation of an infinity only: the two reserved values mirror each other.
int opposite(int infinity) {
    return -infinity;
}

// A limit read from the system as a count: no limit, or one too large to be
// told apart from the reserved values, is infinite.
int countOfLimit(rlim_t limit) {
    // Compared as the unsigned rlim_t, before narrowing, so the cast below loses no bits: 1024
    // stays 1024, while 268435455 and above become infinite.
    if (limit == RLIM_INFINITY || limit >= static_cast<rlim_t>(Resource::infinite))
        return Resource::infinite;
    return static_cast<int>(limit);
}

[[noreturn]] void throwWithErrno(const char* text, const char* name) {
    // Saved first, because building the message may allocate and overwrite errno.
    int error = errno;
    String message;
    message.append(text);
    if (name)
        message.append(name);
    throw RuntimeException::withStatus(message, Status(error));
}

struct rlimit readLimit(const char* name, __rlimit_resource resource) {
    struct rlimit limit;
    if (getrlimit(resource, &limit) != 0)
        throwWithErrno("Error retrieving ", name);
    return limit;
}

} // namespace

Resource& Resource::operator+=(int n) {
    // An infinite count changes only if n is the opposite infinity, the one value that brings the
    // sum to 0. That sum is taken in 64 bits because 268435455 plus a large n does not fit an int.
    if (!isInfinite())
        _count = isInfiniteCount(n) ? n : wrappingSum(_count, n);
    else if (static_cast<long long>(_count) + n == 0)
        _count = 0;
    return *this;
}

Resource& Resource::operator-=(int n) {
    // Taking an infinity from a finite count gives the opposite one: 5 minus infinite is minus
    // infinite, which isBelowZero() then reports as negative.
    if (!isInfinite())
        _count = isInfiniteCount(n) ? opposite(n) : wrappingDifference(_count, n);
    else if (n == _count)
        _count = 0;
    return *this;
}

Resource& Resource::operator*=(int n) {
    if (!isInfinite())
        _count = wrappingProduct(_count, n);
    else if (n < 0)
        _count = opposite(_count);
    else if (n == 0)
        _count = 0;
    return *this;
}

String Resource::toString() const {
    String text;
    if (_count == infinite)
        text.append("infinite");
    else if (_count == minusInfinite)
        text.append("-infinite");
    else
        text.append(_count);
    return text;
}

Resources& Resources::operator+=(const Resources& other) {
    _processes += other._processes;
    _fileHandles += other._fileHandles;
    _threads += other._threads;
    return *this;
}

Resources& Resources::operator-=(const Resources& other) {
    _processes -= other._processes;
    _fileHandles -= other._fileHandles;
    _threads -= other._threads;
    return *this;
}

Resources operator*(int n, Resources r) {
    r._processes *= n;
    r._fileHandles *= n;
    r._threads *= n;
    return r;
}

// With 100 threads, 50 processes and 1024 file handles available and a cost of 3, 0 and 20, the
// threads give 33, the processes are skipped and the file handles give 51, so the result is 33.
int operator/(Resources available, Resources cost) {
    const Resource* pairs[][2] = {
        {&available._threads, &cost._threads},
        {&available._processes, &cost._processes},
        {&available._fileHandles, &cost._fileHandles},
    };
    bool anyCost = false;
    int smallest = Resource::infinite;
    for (const auto& pair : pairs) {
        int divisor = *pair[1];
        if (divisor == 0)
            continue;
        // Divided in 64 bits: the one 32-bit quotient that overflows,
        // INT_MIN / -1, then wraps like every other finite result.
        int quotient = static_cast<int>(static_cast<long long>(*pair[0]) / divisor);
        // The first quotient is taken whatever its size, since a finite count above 268435455 can
        // give one larger than the starting value.
        if (!anyCost || quotient < smallest)
            smallest = quotient;
        anyCost = true;
    }
    return smallest;
}

bool Resources::isBelowZero() const {
    return _processes < 0 || _fileHandles < 0 || _threads < 0;
}

String Resources::toString() const {
    String text;
    text.append("nproc=").append(_processes.toString());
    text.append(", nofile=").append(_fileHandles.toString());
    text.append(", threads=").append(_threads.toString());
    return text;
}

Resources Resources::getProcessLimits() {
    Resources limits;
    // sysconf answers -1 when there is no fixed limit, hence the test for a negative value below.
    long threads = sysconf(_SC_THREAD_THREADS_MAX);
    limits._threads =
        threads < 0 || threads >= Resource::infinite ? Resource::infinite : static_cast<int>(threads);

    struct rlimit limit;
    if (getrlimit(RLIMIT_NPROC, &limit) != 0)
        throwWithErrno("Error getting NPROC resource limit", nullptr);
    limits._processes = countOfLimit(limit.rlim_cur);
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        throwWithErrno("Error getting NOFILE resource limit", nullptr);
    limits._fileHandles = countOfLimit(limit.rlim_cur);
    return limits;
}

String Resources::formatLimit(const char* name, __rlimit_resource resource) {
    struct rlimit limit = readLimit(name, resource);
    String text;
    // Prints the full value instead of going through countOfLimit(), so a limit above 268435455
    // still shows as its number.
    if (limit.rlim_cur == RLIM_INFINITY)
        text.append("unlimited");
    else
        text.append(static_cast<unsigned long long>(limit.rlim_cur));
    return text;
}

void Resources::raiseToHardLimit(const char* name, __rlimit_resource resource) {
    struct rlimit limit = readLimit(name, resource);
    if (limit.rlim_cur == limit.rlim_max)
        return;
    // Only the soft limit changes; the hard limit is written back as read. A process needs no
    // privilege to raise its soft limit this far.
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(resource, &limit) != 0)
        throwWithErrno("Error setting ", name);
}

// Returns true only if setOption was called and answered 1, which is how mallopt reports success.
// "2.31" gives major 2 and minor 31 and leads to the call; "2.11" returns false without it.
bool limitMemoryPoolsOfVersion(const char* version, int (*setOption)(int parameter, int value)) {
    String text(version);
    StringParser parser(text, 0);
    unsigned major, minor;
    try {
        major = parser.scanUnsigned();
        parser.skipChar('.');
        minor = parser.scanUnsigned();
    } catch (const ParseException&) {
        // A version that cannot be parsed counts as one without the option, not as an error.
        return false;
    }
    if (minor > 11 && major > 1)
        return setOption(M_ARENA_MAX, 1) == 1;
    return false;
}

// Defined here rather than with the heap: it limits what the process consumes, as the
// rest of this file does.
bool MemoryHeap::limitMemoryPools() {
    return limitMemoryPoolsOfVersion(gnu_get_libc_version(), mallopt);
}
