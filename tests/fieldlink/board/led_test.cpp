#include "board/led.h"

#include "board/ioexp_mcp23016.h"

#include "BoardFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Leds = vextest::ExpanderFixture;

TEST_F(Leds, SetAndClearChangeOnlyTheirBitsOfGp1) {
    expander.setGp1Pins(0x31);  // the unused input lines read high
    const struct {
        std::uint8_t before;
        int (*call)();
        std::uint8_t after;
    } cases[] = {
        {0xFF, [] { return LED_Set(LED_START); }, 0xFD},
        {0xFF, [] { return LED_Set(LED_ERROR); }, 0xFB},
        {0xF1, [] { return LED_Clr(LED_START); }, 0xF3},
        {0x39, [] { return LED_Clr(LED_ERROR); }, 0x3D},
        {0xF1, [] { return LED_Init(); }, 0xF7},
        {0x39, [] { return LED_Set(LED_START | LED_ERROR); }, 0x39},
        {0xFF, [] { return LED_Set(LED_START | LED_ERROR); }, 0xF9},
    };
    for (const auto& c : cases) {
        IOExpHiByteWrite(c.before);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(expander.gp1Latch(), c.after) << int(c.before);
        EXPECT_EQ(expander.gp0Latch(), 0) << int(c.before);
    }
}

TEST_F(Leds, FailedReadWritesNothing) {
    IOExpHiByteWrite(0xFF);
    const auto writes = expander.gp1Writes().size();
    expander.failReads(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LED_Set(LED_ERROR), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(expander.gp1Writes().size(), writes);
    EXPECT_EQ(expander.gp1Latch(), 0xFF);
}

}  // namespace
