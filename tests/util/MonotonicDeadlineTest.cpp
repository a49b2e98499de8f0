/*
 * Checks that a deadline built from a span in milliseconds agrees with itself on expiry, time left
 * and absolute end, for spans from LLONG_MIN to LLONG_MAX, and that never() does not expire.
 */
#include "util/MonotonicDeadline.h"

#include <gtest/gtest.h>

#include <climits>

TEST(MonotonicDeadlineTest, TimeLeftAndExpiry) {
    const struct {
        long long milliseconds;
        bool expired;
    } cases[] = {{-5, true},         {0, true},          {1000, false},    {1LL << 40, false},
                 {1LL << 62, false}, {LLONG_MAX, false}, {LLONG_MIN, true}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.milliseconds);
        MonotonicDeadline deadline(row.milliseconds);
        EXPECT_EQ(deadline.expired(), row.expired);
        int left = deadline.millisecondsLeft();
        // The time left is an int, so a span of 1LL << 40 must come back as INT_MAX, not as its
        // low 32 bits.
        if (row.expired)
            EXPECT_EQ(left, 0);
        else
            EXPECT_EQ(left, static_cast<int>(std::min<long long>(row.milliseconds, INT_MAX)));
        // The end lies after the start, in normal form, however far the span reaches.
        const struct timespec& end = deadline.asTimespec();
        EXPECT_GE(end.tv_sec * 1000LL + end.tv_nsec / 1000000, MonotonicDeadline::now() - 1);
        EXPECT_GE(end.tv_nsec, 0L);
        EXPECT_LT(end.tv_nsec, 1000000000L);
    }
}

TEST(MonotonicDeadlineTest, NeverPassesAndTheEndLiesAhead) {
    EXPECT_EQ(MonotonicDeadline::never().millisecondsLeft(), -1);
    EXPECT_FALSE(MonotonicDeadline::never().expired());
    MonotonicDeadline deadline(1500);
    const struct timespec& end = deadline.asTimespec();
    long long endMs = end.tv_sec * 1000LL + end.tv_nsec / 1000000;
    long long ahead = endMs - MonotonicDeadline::now();
    // The clock is read again after the deadline was made, so the distance may fall short of 1500;
    // 10 ms are allowed for that.
    EXPECT_GE(ahead, 1490);
    EXPECT_LE(ahead, 1500);
    EXPECT_LT(end.tv_nsec, 1000000000L);
}
