#include "board/gpio.h"

#include "FakeGpioSysfs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vextest::FakeGpioSysfs;

TEST(BoardGpio, BytesWrittenToTheSysfsFiles) {
    FakeGpioSysfs sysfs({17, 19});
    EXPECT_EQ(gpio_get_root(), sysfs.root());
    const struct {
        int (*call)();
        std::string file;
        std::string bytes;
    } cases[] = {
        {[] { return gpio_export_to_userspace(17); }, "export", std::string("17\0\0", 4)},
        {[] { return gpio_unexport_to_userspace(19); }, "unexport", std::string("19\0\0", 4)},
        {[] { return gpio_direction_set(17, 0); }, "gpio17/direction", std::string("out\0", 4)},
        {[] { return gpio_direction_set(19, 1); }, "gpio19/direction", std::string("in\0", 3)},
        {[] { return gpio_value_set(17, 1); }, "gpio17/value", std::string("1\0", 2)},
        {[] { return gpio_value_set(19, 0); }, "gpio19/value", std::string("0\0", 2)},
    };
    for (const auto& c : cases) {
        sysfs.write(c.file, "");
        EXPECT_EQ(c.call(), 0) << c.file;
        EXPECT_EQ(sysfs.bytes(c.file), c.bytes) << c.file;
    }
}

TEST(BoardGpio, ExportOfAWideNumberKeepsItsTerminator) {
    FakeGpioSysfs sysfs({});
    EXPECT_EQ(gpio_export_to_userspace(1234), 0);
    EXPECT_EQ(sysfs.bytes("export"), std::string("1234\0", 5));
}

TEST(BoardGpio, ValueReadsZeroOneOrFails) {
    FakeGpioSysfs sysfs({20});
    const struct {
        std::string content;
        int value;
        std::string message;
    } cases[] = {
        {"0\n", 0, ""},
        {"1\n", 1, ""},
        {"1", 1, ""},
        {"x\n", -1, "ERROR unexpected GPIO value of 20\n"},
        {"", -1, "ERROR reading GPIO value of 20\n"},
    };
    for (const auto& c : cases) {
        sysfs.write("gpio20/value", c.content);
        testing::internal::CaptureStdout();
        EXPECT_EQ(gpio_value_get(20), c.value) << c.content;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.content;
    }
}

TEST(BoardGpio, MissingFilesAreReportedAndNothingEnds) {
    FakeGpioSysfs sysfs({});
    const struct {
        int (*call)();
        std::string message;
    } cases[] = {
        {[] { return gpio_direction_set(5, 0); }, "ERROR opening GPIO direction for 5\n"},
        {[] { return gpio_value_set(5, 1); }, "ERROR opening GPIO value for 5\n"},
        {[] { return gpio_value_get(5); }, "ERROR opening GPIO value for 5\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
    const std::string nowhere = sysfs.path("none");
    gpio_set_root(nowhere.c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(gpio_export_to_userspace(7), -1);
    EXPECT_EQ(gpio_unexport_to_userspace(7), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR opening gpio 7 to export it!\nERROR opening gpio 7 to unexport it!\n");
    gpio_set_root(nullptr);
    EXPECT_STREQ(gpio_get_root(), "/sys/class/gpio");
}

}  // namespace
