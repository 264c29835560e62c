#include "board/temp_sense.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TempSenseFixture : ::testing::Test {
    vextest::TempDir dir;
    std::string device = dir.file("cpu_temp");
    TempSenseFixture() { TempSense_SetDevice(device.c_str()); }
    ~TempSenseFixture() override {
        TempSenseClose();
        TempSense_SetDevice(nullptr);
    }
};

// A one-byte read is the temperature; a read that hands out nothing fails.
TEST_F(TempSenseFixture, OneByteIsTheTemperatureAndAnEmptyReadFails) {
    uint8_t error = 0;
    vextest::writeFile(device, "\x2A");
    ASSERT_EQ(TempSenseInit(&error), 0);
    const struct {
        std::string content;
        int result;
        int value;
    } cases[] = {
        {"\x2A", 0, 42},
        {"\x2B", 0, 43},  // read anew from the start
        {"", -1, 99},  // left as it was
        {"\x37", 0, 55},
    };
    for (const auto& c : cases) {
        vextest::writeFile(device, c.content);
        uint8_t value = 99;
        error = 0;
        EXPECT_EQ(TempSenseGet(&value, &error), c.result) << c.value;
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(error, c.result == 0 ? 0 : 1);
    }
}

TEST_F(TempSenseFixture, MissingDeviceSetsTheErrorByte) {
    uint8_t error = 0;
    uint8_t value = 0;
    EXPECT_EQ(TempSenseInit(&error), -1);
    EXPECT_EQ(error, 1);
    error = 0;
    EXPECT_EQ(TempSenseGet(&value, &error), -1);
    EXPECT_EQ(error, 1);
}

}  // namespace
