#include "FakeComPort.h"

#include <gtest/gtest.h>

namespace {

using vextest::FakeComPort;
using vextest::WireReply;
using ZELMARK::Fieldlink::ComPort;

TEST(FakeComPort, ScriptedOutcomesInOrderThenTimeOut) {
    FakeComPort port;
    port.pushReply(WireReply::data({"L1", "L2"}, "k5"));
    port.pushError(ComPort::ERR_CRC);
    port.pushReply(WireReply::withFault(WireReply::Fault::WrongId));

    ComPort& base = port;
    ASSERT_TRUE(base.bSendReceive("01", "f1P18"));
    EXPECT_EQ(base.strGetID(), "A0");
    EXPECT_STREQ(base.pchGetAnswer(), "  01A0F0k5\r\nL1\r\nL2\r\n");

    EXPECT_FALSE(base.bSendReceive("01", "S2"));
    EXPECT_EQ(base.u8GetError(), ComPort::ERR_CRC);
    EXPECT_EQ(base.pchGetAnswer(), nullptr);

    ASSERT_TRUE(base.bSendReceive("01", "S2"));
    EXPECT_STREQ(base.pchGetAnswer(), "  01A3F0\r\n") << "the id of another exchange";

    EXPECT_FALSE(base.bSendReceive("01", "S2"));
    EXPECT_EQ(base.u8GetError(), ComPort::ERR_TIMEOUT);
    ASSERT_EQ(port.exchanges().size(), 4u);
    EXPECT_EQ(port.exchanges()[3].id, "A3");
}

TEST(FakeComPort, ResponderPerAddress) {
    FakeComPort port;
    auto instrument = std::make_shared<vextest::ScriptedResponder>();
    instrument->setDefault(WireReply::data({"7.04"}));
    port.attach("05", instrument);
    port.setNextId("Y9");
    EXPECT_TRUE(port.bSendReceive("05", "t0"));
    EXPECT_STREQ(port.pchGetAnswer(), "  05Y9F0\r\n7.04\r\n");
    EXPECT_FALSE(port.bSendReceive("06", "t0"));
    EXPECT_EQ(port.strGetID(), "A0");
    EXPECT_EQ(instrument->requests().at(0).instruction, "t0");

    TALVERON::JSON::JSONObject none;
    port.vOpen(none);
    port.vReconnect();
    EXPECT_TRUE(port.bIsOpen());
    EXPECT_EQ(port.reconnects(), 1u);
}

}  // namespace
