#include "util/WaitingTime.h"

#include "lang/Throwable.h"

#include <gtest/gtest.h>

#include <sys/time.h>
#include <time.h>

#include <climits>
#include <functional>
#include <string>

namespace {

// While set, the realtime clock of this test program stands still at
// fakeNow; otherwise it runs as the system's.
bool clockIsFake = false;
struct timeval fakeNow;

} // namespace

// Replaces the C library's gettimeofday for this program, so that deadlines
// can be computed from known moments.
extern "C" int gettimeofday(struct timeval* __restrict tv, void* __restrict) __THROW {
    if (clockIsFake) {
        *tv = fakeNow;
        return 0;
    }
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tv->tv_sec = now.tv_sec;
    tv->tv_usec = now.tv_nsec / 1000;
    return 0;
}

namespace {

class WaitingTimeTest : public testing::Test {
protected:
    void TearDown() override { clockIsFake = false; }

    static void setClock(time_t seconds, suseconds_t microseconds) {
        clockIsFake = true;
        fakeNow.tv_sec = seconds;
        fakeNow.tv_usec = microseconds;
    }
};

std::string thrownText(const std::function<void()>& action) {
    try {
        action();
    } catch (const AssertionError& e) {
        return std::string("AssertionError: ") + e.what();
    } catch (const IllegalStateException& e) {
        return std::string("IllegalStateException: ") + e.what();
    }
    return "nothing thrown";
}

std::string text(const String& s) {
    return std::string(s.pointer, s.length);
}

TEST_F(WaitingTimeTest, DeadlineIsNowPlusTheSpan) {
    const struct {
        time_t nowSeconds;
        suseconds_t nowMicroseconds;
        int msec;
        time_t deadlineSeconds;
        long deadlineNanoseconds;
    } rows[] = {
        {10, 700000, 1500, 12, 200000000},
        {10, 700000, 300, 11, 0}, // the carry reaches exactly a full second
        {10, 999999, 999, 11, 998999000},
        {10, 0, 0, 10, 0},
        {10, 123456, 2000, 12, 123456000},
        {1700000000, 999999, 2147483647, 1702147484, 646999000},
        // Beyond 2038: the seconds need more than 31 bits.
        {4000000000, 500000, 250, 4000000000, 750000000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.nowSeconds << "." << row.nowMicroseconds << " + " << row.msec);
        setClock(row.nowSeconds, row.nowMicroseconds);
        WaitingTime deadline(row.msec);
        EXPECT_TRUE(deadline.isDefinite());
        struct timespec t = deadline.asTimespec();
        EXPECT_EQ(t.tv_sec, row.deadlineSeconds);
        EXPECT_EQ(t.tv_nsec, row.deadlineNanoseconds);
    }
}

TEST_F(WaitingTimeTest, TimeLeftAsTheClockMoves) {
    setClock(10, 700000);
    WaitingTime deadline(1500); // ends at 12.200000
    const struct {
        time_t seconds;
        suseconds_t microseconds;
        int left;
    } rows[] = {
        {10, 700000, 1500},
        {11, 500, 1199},
        // Each part of the difference is truncated toward zero on its own.
        {11, 900500, 300},
        {12, 199001, 0},
        {12, 199000, 1},
        {12, 200000, 0},
        // A passed deadline leaves 0, never a negative count.
        {13, 0, 0},
        {500, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "now " << row.seconds << "." << row.microseconds);
        setClock(row.seconds, row.microseconds);
        EXPECT_EQ(deadline.timeLeft(), row.left);
        EXPECT_EQ(deadline.expired(), row.left == 0);
        EXPECT_EQ(text(deadline.timeLeftAsString()), std::to_string(row.left));
    }
}

TEST_F(WaitingTimeTest, ZeroExpiresAtOnceOnTheRealClock) {
    WaitingTime now(0);
    EXPECT_TRUE(now.isDefinite());
    EXPECT_TRUE(now.expired());
    EXPECT_EQ(now.timeLeft(), 0);

    WaitingTime later(60000);
    EXPECT_FALSE(later.expired());
    EXPECT_GT(later.timeLeft(), 50000);
    EXPECT_LE(later.timeLeft(), 60000);
}

TEST_F(WaitingTimeTest, Indefinite) {
    for (const WaitingTime& forever : {WaitingTime(), WaitingTime::indefinite()}) {
        EXPECT_FALSE(forever.isDefinite());
        EXPECT_FALSE(forever.expired());
        EXPECT_EQ(text(forever.timeLeftAsString()), "indefinite");
        EXPECT_EQ(thrownText([&] { forever.asTimespec(); }),
                  "IllegalStateException: asTimespec invoked for indefinite time");
        EXPECT_EQ(thrownText([&] { forever.timeLeft(); }),
                  "IllegalStateException: timeLeft invoked for indefinite time");
    }
}

TEST_F(WaitingTimeTest, AssertionFailures) {
    EXPECT_EQ(thrownText([] { WaitingTime(-1); }),
              "AssertionError: `msec >= 0' false; msec=-1 at src/util/WaitingTime:38");

    setClock(10, 1000000);
    EXPECT_EQ(thrownText([] { WaitingTime(5); }),
              "AssertionError: `t.tv_usec < 1000000' false; tv_usec=1000000 at src/util/WaitingTime:31");

    setClock(10, 0);
    WaitingTime deadline(1000);
    setClock(10, 1000001);
    EXPECT_EQ(thrownText([&] { deadline.timeLeft(); }),
              "AssertionError: `t.tv_usec < 1000000' false; tv_usec=1000001 at src/util/WaitingTime:31");
}

// A wall clock that moves is no broken program: the time left of a deadline
// the clock was set away from stays within an int, and a passed one is over.
TEST_F(WaitingTimeTest, ClockStepsAreClampedNotAsserted) {
    const struct {
        time_t seconds; // the clock when the deadline is read
        int left;
    } rows[] = {
        {10 - 30 * 86400, INT_MAX}, // set back by 30 days: beyond an int of milliseconds
        {10 - 2147483, INT_MAX},    // 2147484000 ms left: just beyond
        {10 - 2147482, 2147483000},
        {-(1LL << 40), INT_MAX},
        {10 + 30 * 86400, 0}, // set forward: the deadline has passed
        {1LL << 40, 0},
    };
    setClock(10, 0);
    WaitingTime deadline(1000);
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "now " << row.seconds);
        setClock(row.seconds, 0);
        EXPECT_EQ(thrownText([&] { EXPECT_EQ(deadline.timeLeft(), row.left); }), "nothing thrown");
        EXPECT_EQ(deadline.expired(), row.left == 0);
    }
}

} // namespace
