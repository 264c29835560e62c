#pragma once
// The board's serial number: the first 8 bytes of its EEPROM, each byte
// that does not print shown as '.', as the board's tools show it.

#include <string>

namespace ZELMARK {
namespace Fieldlink {

class EepromSerial {
public:
    static constexpr const char* kDefaultPath = "/sys/bus/i2c/devices/2-0050/eeprom";
    static constexpr unsigned kLength = 8;

    // The EEPROM file; "" restores the default.
    static void vSetPath(const std::string& path);
    static std::string strGetPath();
    // Throws std::runtime_error when the file cannot be opened or holds
    // fewer than 8 bytes.
    static std::string strRead();
};

}  // namespace Fieldlink
}  // namespace ZELMARK
