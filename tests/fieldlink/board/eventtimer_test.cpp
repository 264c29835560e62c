#include "board/eventtimer.h"

#include "FakeBoardClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<int> calls;
void first() { calls.push_back(1); }
void second() { calls.push_back(2); }

// The module keeps its last tick across tests: each test's clock starts
// later than every earlier one, as the monotonic clock would.
std::int64_t laterStart() {
    static std::int64_t start = 0;
    start += 1000000000000LL;
    return start;
}

struct EventTimerFixture : ::testing::Test {
    vextest::FakeBoardClock clock{laterStart()};
    EventTimerFixture() {
        for (uint8_t slot = 0; slot < EVENTTIMER_SLOTS; ++slot) EventTimer_Clear(slot);
        calls.clear();
        EventTimer_CheckTimers();  // the first check after load ticks at once
    }
    // One display-loop pass 100 ms after the last.
    void pass() {
        clock.advanceMs(100);
        EventTimer_CheckTimers();
    }
};

TEST_F(EventTimerFixture, RegistrationRefusesNoCallbackReloadZeroAndAnEleventhTimer) {
    EXPECT_EQ(EventTimer_Register(nullptr, 5), EVENTTIMER_NONE);
    EXPECT_EQ(EventTimer_Register(first, 0), EVENTTIMER_NONE);
    for (uint8_t i = 0; i < EVENTTIMER_SLOTS; ++i) EXPECT_EQ(EventTimer_Register(first, 1), i);
    EXPECT_EQ(EventTimer_Register(first, 1), EVENTTIMER_NONE);
    EventTimer_Clear(4);
    EventTimer_Clear(10);  // ignored
    EXPECT_EQ(EventTimer_Register(second, 1), 4);
}

TEST_F(EventTimerFixture, TimersRunOnEveryReloadthTickInSlotOrder) {
    EventTimer_Register(second, 10);
    EventTimer_Register(first, 1);
    std::vector<int> secondAt;
    for (int tick = 1; tick <= 30; ++tick) {
        calls.clear();
        pass();
        if (calls.size() == 2) {
            EXPECT_EQ(calls, (std::vector<int>{2, 1}));
            secondAt.push_back(tick);
        } else {
            EXPECT_EQ(calls, std::vector<int>{1});
        }
    }
    EXPECT_EQ(secondAt, (std::vector<int>{10, 20, 30}));
}

TEST_F(EventTimerFixture, NoTickWithin99Milliseconds) {
    EventTimer_Register(first, 1);
    clock.advanceMs(99);
    EventTimer_CheckTimers();
    EXPECT_TRUE(calls.empty());
    clock.advanceNs(1000000);  // 100 ms since the last tick
    EventTimer_Handler();
    EXPECT_EQ(calls.size(), 1u);
    EventTimer_CheckTimers();
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(EventTimerFixture, ClearedTimerNoLongerRuns) {
    const uint8_t slot = EventTimer_Register(first, 2);
    pass();
    EventTimer_Clear(slot);
    pass();
    pass();
    EXPECT_TRUE(calls.empty());
}

TEST(EventTimerStampDiff, MillisecondsWithABorrow) {
    EXPECT_EQ(EventTimer_StampDiff(2, 100000000, 1, 900000000), 200);
    EXPECT_EQ(EventTimer_StampDiff(5, 99999999, 5, 0), 99);
    EXPECT_EQ(EventTimer_StampDiff(7, 0, 4, 0), 3000);
}

}  // namespace
