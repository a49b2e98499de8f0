// Resources: budgets of processes, file handles and threads, with explicit infinities.
//
// Each resource-hungry class states what one instance costs; getProcessLimits()
// reads what the process may use, and the infinity-aware arithmetic tells how
// many instances fit. Plain values: copy them freely; one object is used by one
// thread at a time. Only the three operations that ask the system can fail.
#pragma once

#include "lang/String.h"

#include <sys/resource.h>

class Resources {
public:
    // One count, finite (possibly negative) or one of the two infinities.
    // Finite results that overflow 32 bits wrap.
    class Resource {
    public:
        static constexpr int infinite = 0x0FFFFFFF;
        static constexpr int minusInfinite = -0x0FFFFFFF;

        Resource() : _count(0) {}
        explicit Resource(int count) : _count(count) {}
        Resource& operator=(int count) {
            _count = count;
            return *this;
        }
        operator int() const { return _count; }

        bool isInfinite() const { return _count == infinite || _count == minusInfinite; }

        // Adding an infinity gives it; an infinity stays, except that the
        // two infinities together give 0.
        Resource& operator+=(int n);
        // Subtracting an infinity gives the opposite one; an infinity stays,
        // except that an infinity minus itself gives 0.
        Resource& operator-=(int n);
        // An infinity times a negative number is the opposite infinity,
        // times 0 it is 0, times a positive number it stays.
        Resource& operator*=(int n);

        // "infinite", "-infinite" or the count in decimal.
        String toString() const;

    private:
        int _count;
    };

    Resources() = default;
    Resources(int processes, int fileHandles, int threads)
        : _processes(processes), _fileHandles(fileHandles), _threads(threads) {}

    int getProcesses() const { return _processes; }
    int getFileHandles() const { return _fileHandles; }
    int getThreads() const { return _threads; }

    void addProcesses(int n) { _processes += n; }
    void addFileHandles(int n) { _fileHandles += n; }
    void subFileHandles(int n) { _fileHandles -= n; }
    Resources& operator+=(const Resources& other);
    Resources& operator-=(const Resources& other);
    friend Resources operator*(int n, Resources r);
    // How many times cost fits into available: the smallest quotient over
    // the fields whose cost is not 0, an infinite count dividing as its
    // value 268435455. A cost of nothing fits infinitely often: infinite.
    friend int operator/(Resources available, Resources cost);

    // True if any count is negative, minus infinite included.
    bool isBelowZero() const;
    // "nproc=P, nofile=F, threads=T", each count as Resource::toString().
    String toString() const;

    // The limits of the calling process: RLIMIT_NPROC, RLIMIT_NOFILE and
    // the threads sysconf allows. No limit, or one beyond the finite range,
    // is infinite. Throws RuntimeException if getrlimit fails.
    static Resources getProcessLimits();
    // The soft limit of resource: "unlimited" or the number in decimal.
    // name words the RuntimeException thrown if getrlimit fails.
    static String formatLimit(const char* name, __rlimit_resource resource);
    // Raises the soft limit of resource to the hard limit. Throws
    // RuntimeException, worded with name, if getrlimit or setrlimit fails.
    static void raiseToHardLimit(const char* name, __rlimit_resource resource);

private:
    Resource _processes;
    Resource _fileHandles;
    Resource _threads;
};
