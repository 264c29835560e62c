#pragma once
// The board's I2C side for tests: fake bus 1 (made active) with the I/O
// expander, directions set as at start-up, on the fake board clock.

#include "FakeBoardClock.h"
#include "FakeI2cBus.h"
#include "FakeMcp23016.h"

#include <gtest/gtest.h>

namespace vextest {

struct ExpanderFixture : ::testing::Test {
    FakeBoardClock clock;
    FakeI2cBus bus;
    FakeMcp23016 expander;
    ExpanderFixture();
    ~ExpanderFixture() override;
};

}  // namespace vextest
