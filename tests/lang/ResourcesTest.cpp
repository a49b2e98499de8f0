#include "lang/Resources.h"

#include "lang/MemoryHeap.h"
#include "lang/MemoryPools.h"

#include "lang/String.h"
#include "lang/Throwable.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int inf = Resources::Resource::infinite;
constexpr int minusInf = Resources::Resource::minusInfinite;

std::string text(const String& s) {
    return std::string(s.pointer, s.length);
}

// Reads the plain numbers through the getters, in the order of the constructor's arguments, so
// that infinite values show as their integers and not as words.
std::string fields(const Resources& r) {
    return std::to_string(r.getProcesses()) + " " + std::to_string(r.getFileHandles()) + " " +
           std::to_string(r.getThreads());
}

TEST(ResourcesTest, ReservedValues) {
    EXPECT_EQ(inf, 268435455);
    // The bit pattern is that of -268435455, so the two values are each other's negation and a
    // multiplication by -1 turns one into the other.
    EXPECT_EQ(static_cast<unsigned>(minusInf), 0xF0000001u);
}

TEST(ResourcesTest, ResourceArithmetic) {
    // An infinite operand outweighs a finite one, opposite infinities add up to 0, and so does an
    // infinity minus itself. Multiplication follows the signs, but 0 times infinite is 0. Finite
    // results keep their low 32 bits: 0x40000000 * 4 is 2^32 and gives 0.
    const struct {
        int x;
        char operation;
        int n;
        int expected;
    } rows[] = {
        {inf, '+', 5, inf},
        {inf, '+', minusInf, 0},
        {minusInf, '+', inf, 0},
        {minusInf, '+', -5, minusInf},
        {7, '+', inf, inf},
        {7, '+', minusInf, minusInf},
        {7, '+', -9, -2},
        {INT_MAX, '+', 1, INT_MIN}, // finite results wrap
        {inf, '-', inf, 0},
        {minusInf, '-', minusInf, 0},
        {inf, '-', minusInf, inf},
        {inf, '-', 5, inf},
        {7, '-', inf, minusInf},
        {7, '-', minusInf, inf},
        {7, '-', 9, -2},
        {INT_MIN, '-', 1, INT_MAX},
        {inf, '*', -1, minusInf},
        {minusInf, '*', -3, inf},
        {inf, '*', 0, 0},
        {inf, '*', 4, inf},
        {minusInf, '*', 2, minusInf},
        {-3, '*', 5, -15},
        {0x40000000, '*', 4, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << " " << row.operation << " " << row.n);
        Resources::Resource r;
        r = row.x;
        if (row.operation == '+')
            r += row.n;
        else if (row.operation == '-')
            r -= row.n;
        else
            r *= row.n;
        EXPECT_EQ(static_cast<int>(r), row.expected);
    }
}

TEST(ResourcesTest, ResourceToString) {
    const struct {
        int count;
        const char* expected;
    } rows[] = {{0, "0"}, {inf, "infinite"}, {minusInf, "-infinite"}, {-12, "-12"}, {inf - 1, "268435454"}};
    // Just the two exact reserved values become words; one less than infinite is printed in
    // digits.
    for (const auto& row : rows) {
        Resources::Resource r(row.count);
        EXPECT_EQ(text(r.toString()), row.expected);
    }
}

TEST(ResourcesTest, FieldOperations) {
    Resources r;
    EXPECT_EQ(text(r.toString()), "nproc=0, nofile=0, threads=0");
    EXPECT_FALSE(r.isBelowZero());

    r.addProcesses(2);
    r.addFileHandles(inf);
    EXPECT_EQ(text(r.toString()), "nproc=2, nofile=infinite, threads=0");
    // Infinite minus infinite is 0, whatever the count was before the infinite value was added.
    r.subFileHandles(inf);
    EXPECT_EQ(fields(r), "2 0 0");
    r.subFileHandles(3);
    // One negative field is enough, though the processes are still at 2.
    EXPECT_TRUE(r.isBelowZero());
    EXPECT_EQ(text(r.toString()), "nproc=2, nofile=-3, threads=0");

    Resources a(1, 2, 3), b(10, inf, minusInf);
    a += b;
    EXPECT_EQ(text(a.toString()), "nproc=11, nofile=infinite, threads=-infinite");
    EXPECT_TRUE(a.isBelowZero());
    // Subtracting what was added does not restore a field that became infinite: processes go 1,
    // 11, 1, but file handles go 2, infinite, 0 and threads 3, minus infinite, 0.
    a -= b;
    EXPECT_EQ(fields(a), "1 0 0");
    Resources c(5, 5, 5);
    c -= Resources(1, 6, inf);
    EXPECT_EQ(text(c.toString()), "nproc=4, nofile=-1, threads=-infinite");
}

TEST(ResourcesTest, Multiplication) {
    EXPECT_EQ(fields(3 * Resources(1, 2, 1)), "3 6 3");
    EXPECT_EQ(fields(-1 * Resources(inf, 2, minusInf)),
              std::to_string(minusInf) + " -2 " + std::to_string(inf));
    EXPECT_EQ(fields(0 * Resources(inf, 2, minusInf)), "0 0 0");
}

TEST(ResourcesTest, Division) {
    // The result is how often the cost fits, the smallest quotient over the fields whose cost is
    // not 0. For 1024, 1024, infinite by 1, 2, 1 the quotients are 1024, 512 and infinite, so 512.
    // If every cost is 0, the result is infinite. An infinite amount is divided like its integer.
    // INT_MIN / -1 has no int result and would trap on some processors, so it needs its own
    // treatment; INT_MIN is expected.
    const struct {
        Resources available;
        Resources cost;
        int expected;
    } rows[] = {
        {Resources(1024, 1024, inf), Resources(1, 2, 1), 512},
        {Resources(1024, 4096, 0), Resources(0, 1, 0), 4096},
        {Resources(7, 4096, 3), Resources(2, 1, 0), 3},
        {Resources(7, 4096, 3), Resources(2, 1, 2), 1},
        {Resources(inf, inf, inf), Resources(1, 2, 1), inf / 2},
        {Resources(5, 5, 5), Resources(0, 0, 0), inf},
        // A finite count beyond the infinite value is still a count.
        {Resources(0, 300000000, 0), Resources(0, 1, 0), 300000000},
        {Resources(-4, 10, 10), Resources(1, 1, 1), -4},
        {Resources(INT_MIN, 10, 10), Resources(-1, 0, 0), INT_MIN},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << text(row.available.toString()) << " / " << text(row.cost.toString()));
        EXPECT_EQ(row.available / row.cost, row.expected);
    }
}

// Sets a soft limit for the duration of a test and restores it.
class SoftLimit {
public:
    // Changes the soft limit alone. An unprivileged process can lower its hard limit but not raise
    // it again, so touching that could not be undone.
    SoftLimit(__rlimit_resource resource, rlim_t soft) : _resource(resource) {
        getrlimit(resource, &_saved);
        struct rlimit changed = _saved;
        changed.rlim_cur = soft;
        EXPECT_EQ(setrlimit(resource, &changed), 0);
    }
    // Runs on an early return from a failed ASSERT too, and also undoes a raise made by the test.
    ~SoftLimit() { setrlimit(_resource, &_saved); }
    rlim_t hard() const { return _saved.rlim_max; }

private:
    __rlimit_resource _resource;
    struct rlimit _saved;
};

TEST(ResourcesTest, ProcessLimits) {
    SoftLimit limit(RLIMIT_NOFILE, 100);
    Resources limits = Resources::getProcessLimits();
    EXPECT_EQ(limits.getFileHandles(), 100);
    EXPECT_EQ(text(Resources::formatLimit("open files", RLIMIT_NOFILE)), "100");
    // glibc sets no thread limit of its own.
    EXPECT_EQ(limits.getThreads(), inf);

    struct rlimit processes;
    ASSERT_EQ(getrlimit(RLIMIT_NPROC, &processes), 0);
    // The process limit depends on the machine, so both cases are accepted. A finite one is
    // compared only as text, since it may be too large for a finite count.
    if (processes.rlim_cur == RLIM_INFINITY) {
        EXPECT_EQ(limits.getProcesses(), inf);
        EXPECT_EQ(text(Resources::formatLimit("processes", RLIMIT_NPROC)), "unlimited");
    } else {
        EXPECT_EQ(text(Resources::formatLimit("processes", RLIMIT_NPROC)),
                  std::to_string(processes.rlim_cur));
    }

    Resources::raiseToHardLimit("open files", RLIMIT_NOFILE);
    struct rlimit raised;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &raised), 0);
    // The soft limit rises from 100 to the hard limit, which SoftLimit left unchanged.
    EXPECT_EQ(raised.rlim_cur, limit.hard());
    // Already at the hard limit: nothing to do.
    Resources::raiseToHardLimit("open files", RLIMIT_NOFILE);
}

// A limit too large for a finite count, such as 2^32 (which cut to 32 bits would read as 0),
// counts as no limit.
TEST(ResourcesTest, LimitsBeyondTheFiniteRangeAreInfinite) {
    struct rlimit saved, large;
    ASSERT_EQ(getrlimit(RLIMIT_NPROC, &saved), 0);
    large.rlim_cur = 1ULL << 32;
    // setrlimit() rejects a soft limit above the hard one, so the hard limit is kept if it is
    // large enough and raised to 2^32 otherwise.
    large.rlim_max =
        saved.rlim_max == RLIM_INFINITY || saved.rlim_max > large.rlim_cur ? saved.rlim_max : large.rlim_cur;
    // Raising the hard limit needs CAP_SYS_RESOURCE, which containers often lack.
    if (setrlimit(RLIMIT_NPROC, &large) != 0)
        GTEST_SKIP() << "cannot set RLIMIT_NPROC to 2^32: " << strerror(errno);
    Resources limits = Resources::getProcessLimits();
    String text = Resources::formatLimit("processes", RLIMIT_NPROC);
    // Restored before the checks, so that the changed limit is gone whatever they find.
    setrlimit(RLIMIT_NPROC, &saved);
    EXPECT_EQ(limits.getProcesses(), inf);
    // The formatted text keeps the full 64-bit number, while the count above turns infinite. The
    // local variable hides the helper text(), hence the conversion by hand.
    EXPECT_EQ(std::string(text.pointer, text.length), "4294967296");
}

TEST(ResourcesTest, FailuresNameTheResource) {
    // No such resource exists, so getrlimit() fails with EINVAL. Both functions must put the
    // caller's name for the resource into the message, and raising fails already at reading the
    // old limit.
    const auto bogus = static_cast<__rlimit_resource>(1000);
    try {
        Resources::formatLimit("widgets", bogus);
        FAIL() << "no exception";
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "Error retrieving widgets, status = EINVAL");
    }
    try {
        Resources::raiseToHardLimit("gadgets", bogus);
        FAIL() << "no exception";
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "Error retrieving gadgets, status = EINVAL");
    }
}

// The calls the version test makes, with the answer the fake mallopt gives.
struct MalloptCalls {
    // The fake is passed as a plain function, which carries no state of its own, so the record and
    // the answer are static and each row has to reset them.
    static inline std::vector<std::pair<int, int>> calls;
    static inline int answer = 1;
    static int record(int parameter, int value) {
        calls.emplace_back(parameter, value);
        return answer;
    }
};

TEST(ResourcesTest, LimitMemoryPoolsByVersion) {
    // The call is made for major version 2 with a minor version of at least 12, compared as
    // numbers: "2.5" is refused although 5 sorts after 1 as text. The dot is required, text after
    // the minor version is ignored, and an answer of 0 from mallopt makes the result false.
    const struct {
        const char* version;
        int answer;
        bool called;
        bool expected;
    } rows[] = {
        {"2.17", 1, true, true},  {"2.36", 1, true, true},        {"2.12", 1, true, true},
        {"2.17", 0, true, false}, {"2.11", 1, false, false},      {"2.5", 1, false, false},
        {"3.0", 1, false, false}, {"1.20", 1, false, false},      {"217", 1, false, false},
        {"2", 1, false, false},   {"2-17", 1, false, false},      {"x2.17", 1, false, false},
        {"", 1, false, false},    {"2.17-stable", 1, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.version);
        MalloptCalls::calls.clear();
        MalloptCalls::answer = row.answer;
        EXPECT_EQ(limitMemoryPoolsOfVersion(row.version, MalloptCalls::record), row.expected);
        std::vector<std::pair<int, int>> expectedCalls;
        if (row.called)
            expectedCalls.emplace_back(-8, 1);
        // Comparing the whole list also catches a second call, or one made for a refused version.
        EXPECT_EQ(MalloptCalls::calls, expectedCalls);
    }
    EXPECT_EQ(M_ARENA_MAX, -8);
}

// Acts on the real allocator, so the setting stays in force for the rest of this process.
TEST(ResourcesTest, LimitMemoryPoolsOfThisProcess) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator replaces glibc's; its mallopt accepts nothing.
    EXPECT_FALSE(MemoryHeap::limitMemoryPools());
#else
    // glibc 2.12 and later (with major version 2) take the setting.
    EXPECT_TRUE(MemoryHeap::limitMemoryPools());
#endif
}

} // namespace
