#include "board/ioexp_mcp23016.h"

#include "BoardFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Expander = vextest::ExpanderFixture;

TEST_F(Expander, WritesAreOneMessageOfRegisterLowThenHighByte) {
    const struct {
        int (*call)();
        Bytes message;
    } cases[] = {
        {[] { return IOExpInit(0xFF, 0x31); }, {0x06, 0xFF, 0x31}},
        {[] { return IOExpWrite(0xF700); }, {0x00, 0x00, 0xF7}},
        {[] { return IOExpHiByteWrite(0xFF); }, {0x00, 0x00, 0xFF}},
        {[] { return IOExpLoByteWrite(0x12); }, {0x00, 0x12, 0x00}},  // GP1 = 0
    };
    for (const auto& c : cases) {
        bus.clearLog();
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(bus.writesTo(IOEXP_ADDRESS), std::vector<Bytes>{c.message});
    }
    EXPECT_EQ(expander.direction(0), 0xFF);
    EXPECT_EQ(expander.direction(1), 0x31);
}

TEST_F(Expander, ReadIsOneTransactionGivingGp1OverGp0) {
    IOExpHiByteWrite(0xF7);
    expander.setKeys(0);
    bus.clearLog();
    EXPECT_EQ(IOExpRead(), 0xC607);  // output bits of GP1 from the latch, its inputs low
    const auto log = bus.messages();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].bytes, Bytes{0x01});
    EXPECT_TRUE(log[1].read);
    expander.setKeys(1);
    EXPECT_EQ(IOExpLoByteRead(), 0x06);
    EXPECT_EQ(IOExpHiByteRead(), 0xC6);

    expander.failReads(3);
    testing::internal::CaptureStdout();
    EXPECT_EQ(IOExpRead(), -1);
    EXPECT_EQ(IOExpLoByteRead(), -1);
    EXPECT_EQ(IOExpHiByteRead(), -1);
    testing::internal::GetCapturedStdout();
}

}  // namespace
