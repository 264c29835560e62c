// The probe tool's sysfs module and the library's board module in one
// program: each call reaches its own module's code and its own root.
#include "gpio.h"  // the probe tool's module

namespace {
void probeSetRoot(const char* root) { gpio_set_root(root); }
int probeValueSet(int gpio, int value) { return gpio_value_set(gpio, value); }
}  // namespace

#include "board/gpio.h"
#include "board/adc_MCP3421.h"

#include "FakeGpioSysfs.h"
#include "TempDir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace {

TEST(GpioApart, ProbeAndBoardModulesKeepTheirOwnRoots) {
    vextest::TempDir probeRoot;
    boost::filesystem::create_directories(probeRoot.file("gpio17"));
    vextest::writeFile(probeRoot.file("gpio17/value"), "0\n");
    probeSetRoot(probeRoot.path().c_str());
    vextest::FakeGpioSysfs board({17, 19, 20});

    EXPECT_EQ(probeValueSet(17, 1), 0);
    EXPECT_EQ(vextest::readFile(probeRoot.file("gpio17/value"))[0], '1');
    EXPECT_EQ(board.value(17), 0);

    EXPECT_EQ(gpio_value_set(17, 1), 0);  // the board module, called here
    EXPECT_EQ(board.value(17), 1);
    EXPECT_EQ(ADCMultiplex(6), 0);  // the board module, called inside the library
    EXPECT_EQ(board.value(17), 0);
    EXPECT_EQ(board.value(19), 1);
    EXPECT_EQ(board.value(20), 1);
    EXPECT_EQ(vextest::readFile(probeRoot.file("gpio17/value"))[0], '1');
    probeSetRoot(nullptr);
}

}  // namespace
