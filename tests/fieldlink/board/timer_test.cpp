#include "board/timer.h"

#include "FakeBoardClock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

namespace {

std::deque<struct timespec> readings;
std::deque<struct timespec> sleepRequests;
int interruptions = 0;

int scriptedTime(clockid_t, struct timespec* now) {
    *now = readings.front();
    readings.pop_front();
    return 0;
}
int noRes(clockid_t id, struct timespec*) {
    errno = EINVAL;
    return id == 2 ? -1 : 0;
}
// Interrupted twice, each time with half of the request left.
int interruptedSleep(const struct timespec* request, struct timespec* remain) {
    sleepRequests.push_back(*request);
    if (interruptions-- > 0) {
        const long long ns = (request->tv_sec * 1000000000LL + request->tv_nsec) / 2;
        remain->tv_sec = static_cast<time_t>(ns / 1000000000LL);
        remain->tv_nsec = static_cast<long>(ns % 1000000000LL);
        errno = EINTR;
        return -1;
    }
    return 0;
}

const Timer_Clock scripted = {scriptedTime, noRes, interruptedSleep};

struct TimerFixture : ::testing::Test {
    ~TimerFixture() override {
        Timer_ClearStop();
        Timer_SetClock(nullptr);
    }
};

TEST_F(TimerFixture, StampDiffInMillisecondsWithANanosecondBorrow) {
    Timer_SetClock(&scripted);
    const struct {
        struct timespec pre, post;
        int ms;
    } cases[] = {
        {{1, 900000000}, {2, 100000000}, 200},
        {{5, 0}, {5, 999999}, 0},
        {{5, 0}, {5, 1000000}, 1},
        {{10, 250000000}, {13, 250000000}, 3000},
    };
    for (const auto& c : cases) {
        readings = {c.pre, c.post};
        Timer_StampPreSet();
        Timer_StampPostSet();
        EXPECT_EQ(Timer_StampDiff(), c.ms);
        EXPECT_EQ(Timer_StampPreGet().tv_nsec, c.pre.tv_nsec);
        EXPECT_EQ(Timer_StampPostGet().tv_sec, c.post.tv_sec);
    }
}

TEST_F(TimerFixture, AnInterruptedDelayGoesOnWithTheRest) {
    Timer_SetClock(&scripted);
    sleepRequests.clear();
    interruptions = 2;
    Timer_Delay(4);
    ASSERT_EQ(sleepRequests.size(), 3u);
    EXPECT_EQ(sleepRequests[0].tv_sec, 4);
    EXPECT_EQ(sleepRequests[1].tv_sec, 2);
    EXPECT_EQ(sleepRequests[2].tv_sec, 1);
}

TEST_F(TimerFixture, DelaysAndWaitsRunOnTheFakeClockAtOnce) {
    vextest::FakeBoardClock clock;
    const auto start = clock.nowNs();
    Timer_Delay(2);
    Timer_SleepMs(10);
    Timer_SleepUs(200);
    EXPECT_EQ(clock.nowNs() - start, 2010200000LL);
    Timer_StampPreSet();
    Timer_Delay(16 * 2);
    Timer_StampPostSet();
    EXPECT_EQ(Timer_StampDiff(), 32000);
}

TEST_F(TimerFixture, ClockTextIsTenDigitsOfSecondsAndFourOfTenThousandths) {
    vextest::FakeBoardClock clock(1000000000, 1700000000);
    clock.advanceNs(12345678);
    char text[32] = {};
    EXPECT_EQ(Timer_ClockSet(text), 0);
    EXPECT_STREQ(text, "17000000000123");

    clock.failWallClock(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Timer_ClockSet(text), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("clock_getres: ", 0), 0u);
}

TEST_F(TimerFixture, SourcePrintsEachClockOrReportsIt) {
    Timer_SetClock(&scripted);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Timer_Source();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("clock=0 sec="), std::string::npos);
    EXPECT_NE(out.find("clock=3 sec="), std::string::npos);
    EXPECT_EQ(out.find("clock=2 "), std::string::npos);
    EXPECT_EQ(err.rfind("clock_getres: ", 0), 0u);
}

// A stop request wakes a sleep in progress on the libc clock and makes every
// later sleep return at once, on any clock; after the clear sleeps last.
TEST_F(TimerFixture, AStopRequestEndsEverySleepAtOnce) {
    using Steady = std::chrono::steady_clock;
    const auto start = Steady::now();
    std::thread sleeper([] { Timer_Delay(5); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Timer_RequestStop();
    sleeper.join();
    EXPECT_LT(Steady::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(Timer_StopRequested());

    const auto pending = Steady::now();
    Timer_SleepMs(1000);
    Timer_SleepUs(1000000);
    EXPECT_LT(Steady::now() - pending, std::chrono::milliseconds(100));
    {
        vextest::FakeBoardClock fake;
        const auto before = fake.nowNs();
        Timer_Delay(2);
        EXPECT_EQ(fake.nowNs(), before);
        EXPECT_EQ(fake.sleeps(), 0u);
    }

    Timer_ClearStop();
    EXPECT_FALSE(Timer_StopRequested());
    const auto cleared = Steady::now();
    Timer_SleepMs(20);
    EXPECT_GE(Steady::now() - cleared, std::chrono::milliseconds(20));
}

}  // namespace
