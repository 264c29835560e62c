#include "timestamp.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

std::deque<struct timespec> readings;

void scripted(struct timespec* now) {
    *now = readings.front();
    readings.pop_front();
}

struct Stopwatch : ::testing::Test {
    ~Stopwatch() override { Timestamp_SetClock(nullptr); }
};

TEST_F(Stopwatch, DifferenceInMillisecondsBorrowsNanoseconds) {
    Timestamp_SetClock(scripted);
    const struct { struct timespec pre, post; int ms; } cases[] = {
        {{1, 900000000}, {3, 100000000}, 1200},  // borrow
        {{5, 0}, {5, 999999}, 0},                // below one millisecond
        {{5, 0}, {5, 1000000}, 1},
        {{10, 250000000}, {13, 250000000}, 3000},
    };
    for (const auto& c : cases) {
        readings = {c.pre, c.post};
        Timestamp_PreSet();
        Timestamp_PostSet();
        EXPECT_EQ(Timestamp_Diff(), c.ms);
        EXPECT_EQ(Timestamp_PreGet().tv_sec, c.pre.tv_sec);
        EXPECT_EQ(Timestamp_PostGet().tv_nsec, c.post.tv_nsec);
    }
}

TEST_F(Stopwatch, RealClockMovesForward) {
    Timestamp_PreSet();
    struct timespec pause = {0, 20000000};
    nanosleep(&pause, nullptr);
    Timestamp_PostSet();
    EXPECT_GE(Timestamp_Diff(), 20);
    EXPECT_LT(Timestamp_Diff(), 2000);
}

}  // namespace
