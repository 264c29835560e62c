#include "Gpio.h"

#include "LogCapture.h"
#include "Singleton.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

using ZELMARK::Fieldlink::Gpio;

struct GpioFixture : ::testing::Test {
    vextest::LogCapture log;
    vextest::TempDir dir;
    ~GpioFixture() override { Gpio::vSetDevicePath(""); }
};

std::vector<std::uint32_t> words(const std::string& bytes) {
    std::vector<std::uint32_t> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

TEST_F(GpioFixture, NeverOpenedPortWritesNothing) {
    Gpio gpio;
    for (unsigned line : {205u, 18u, 16u}) EXPECT_EQ(gpio.Out(line, 1), -1);
    EXPECT_FALSE(gpio.bOpen()) << "no device is named by default";
    EXPECT_EQ(gpio.Out(18, 1), -1);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(GpioFixture, OpenedDeviceGetsOneEightByteRecordPerOut) {
    const std::string device = dir.file("gpio-out");
    vextest::writeFile(device, "");
    Gpio::vSetDevicePath(device);
    Gpio gpio;
    ASSERT_TRUE(gpio.bOpen());
    const struct { unsigned line, value; } table[] = {{205, 1}, {18, 1}, {16, 1}, {18, 0}};
    for (const auto& row : table) EXPECT_EQ(gpio.Out(row.line, row.value), 0);
    const std::string bytes = vextest::readFile(device);
    ASSERT_EQ(bytes.size(), 4 * 8u);
    EXPECT_EQ(words(bytes), (std::vector<std::uint32_t>{205, 1, 18, 1, 16, 1, 18, 0}));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(GpioFixture, FailedWriteIsLogged) {
    Gpio::vSetDevicePath("/dev/full");
    Gpio gpio;
    ASSERT_TRUE(gpio.bOpen());
    EXPECT_EQ(gpio.Out(18, 1), -1);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Gpio: Gpio out 18 error!"});
}

TEST_F(GpioFixture, DeviceThatDoesNotOpen) {
    Gpio::vSetDevicePath(dir.file("missing/out"));
    Gpio gpio;
    EXPECT_FALSE(gpio.bOpen());
    EXPECT_EQ(gpio.Out(18, 1), -1);
}

TEST_F(GpioFixture, SharedInstanceLivesFromFirstReferenceToLastRelease) {
    using Gpios = TALVERON::Singleton<Gpio>;
    ASSERT_EQ(Gpios::getCount(), 0u);
    Gpio* first = Gpios::getInstance();
    EXPECT_EQ(Gpios::getInstance(), first);
    Gpios::releaseInstance();
    EXPECT_TRUE(Gpios::exists());
    Gpios::releaseInstance();
    EXPECT_FALSE(Gpios::exists());
}

}  // namespace
