// A process in which the link was never initialised: no port type is set.
#include "com.h"

#include "FakeSpiBus.h"
#include "timestamp.h"

#include <gtest/gtest.h>

namespace {

TEST(ComBeforeInit, SendsNothingAndTimesOut) {
    vextest::FakeSpiBus bus;
    Timestamp_SetClock(nullptr);  // real time: nothing waits on the bus
    Com_SetTimeout(50);
    char* answer = reinterpret_cast<char*>(1);
    char id[3] = {0, 0, 0};
    uint8_t error = 0;
    EXPECT_EQ(Com_Tranceive("00", "S2", &answer, id, &error), -1);
    EXPECT_EQ(error, COM_ERR_TIMEOUT);
    EXPECT_EQ(answer, nullptr);
    EXPECT_STREQ(id, "A0");
    EXPECT_TRUE(bus.transfers().empty());
}

}  // namespace
