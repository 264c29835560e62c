#pragma once
// The WLAN console side for tests: the fake console on a pseudo-terminal as
// the WLAN serial device, on the fake board clock, whose sleeps first let
// the console answer what the box has sent.

#include "FakeBoardClock.h"
#include "FakeWlanConsole.h"

#include <gtest/gtest.h>

namespace vextest {

// Module state outlives a test: the ring is emptied and each clock starts
// later than every earlier one, as the monotonic clock would, so the event
// timer's last tick lies behind it.
struct WlanFixture : ::testing::Test {
    FakeBoardClock clock;
    FakeWlanConsole console;
    WlanFixture();
    ~WlanFixture() override;
    // n event-timer ticks of 100 ms, each after the console caught up.
    void tick(int n = 1);
};

}  // namespace vextest
