#include "EepromSerial.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using ZELMARK::Fieldlink::EepromSerial;

struct Eeprom : ::testing::Test {
    vextest::TempDir dir;
    ~Eeprom() override { EepromSerial::vSetPath(""); }
};

TEST_F(Eeprom, FirstEightBytesWithNonPrintingBytesAsDots) {
    const struct {
        std::string contents;
        const char* serial;
    } cases[] = {
        {"AB123456", "AB123456"},
        {std::string("AB12\x00\xff\n~rest", 12), "AB12...~"},
        {std::string("\x7f\x1f \x80xyz!", 8), ".. .xyz!"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("eeprom");
        vextest::writeFile(path, c.contents);
        EepromSerial::vSetPath(path);
        EXPECT_EQ(EepromSerial::strRead(), c.serial);
    }
}

// A failure is reported, never read as a serial number.
TEST_F(Eeprom, UnreadableOrShortEepromIsAFailure) {
    vextest::writeFile(dir.file("short"), "AB12");
    for (const std::string& path : {dir.file("missing"), dir.file("short"), dir.path()}) {
        SCOPED_TRACE(path);
        EepromSerial::vSetPath(path);
        EXPECT_THROW(EepromSerial::strRead(), std::runtime_error);
    }
    EepromSerial::vSetPath("");
    EXPECT_EQ(EepromSerial::strGetPath(), "/sys/bus/i2c/devices/2-0050/eeprom");
}

}  // namespace
