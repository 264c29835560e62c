#pragma once
// A whole board of fakes for the monitor and its threads: expander, display
// and ADC on I2C bus 1, the multiplexer and battery lines in sysfs, the
// temperature, CPU-counter and fast-GPIO (board revision 5) files, eth0 with
// an address, and the WLAN console answering the vendor, SSID and DHCP
// queries of the initialisation. The board settings point at them; the
// destructor puts the settings and the monitor's module state back. It runs
// on whatever board clock is installed (a FakeBoardClock made before it, or
// the real one).

#include "FakeGpioSysfs.h"
#include "FakeI2cBus.h"
#include "FakeInterfaces.h"
#include "FakeMcp23016.h"
#include "FakeMcp3421.h"
#include "FakeSsd1306.h"
#include "FakeWlanConsole.h"
#include "TempDir.h"

#include <cstdint>
#include <string>

namespace vextest {

class MonitorBoard {
public:
    static const std::string kVendorCmd;
    static const std::string kSsidCmd;
    static const std::string kDhcpCmd;

    MonitorBoard();
    ~MonitorBoard();
    MonitorBoard(const MonitorBoard&) = delete;
    MonitorBoard& operator=(const MonitorBoard&) = delete;

    // A start for a FakeBoardClock later than every earlier one, as the
    // monotonic clock would be, so the event timer's last tick (module
    // state) lies behind it.
    static std::int64_t clockStart();

    FakeWlanConsole console;
    FakeI2cBus bus;
    FakeMcp23016 expander;
    FakeSsd1306 display;
    FakeGpioSysfs sysfs{5, 17, 19, 20};
    FakeMcp3421 adc{sysfs.root()};
    FakeInterfaces interfaces;
    TempDir dir;
    std::string temp = dir.file("cpu_temp");
    std::string stat = dir.file("stat");
    std::string fastGpio = dir.file("fast_gpio");
    std::string monitorLog = dir.file("monitorlog.log");
};

}  // namespace vextest
