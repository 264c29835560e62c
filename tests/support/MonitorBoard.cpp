#include "MonitorBoard.h"

#include "board/cpu_load.h"
#include "board/i2c.h"
#include "board/ioexp_mcp23016.h"
#include "board/monitor.h"
#include "board/monitor_state.h"
#include "board/oled.h"
#include "board/adc_MCP3421.h"
#include "board/temp_sense.h"
#include "board/wlan_com.h"
#include "board/wlan_default.h"
#include "board/wlan_uart.h"

namespace vextest {

const std::string MonitorBoard::kVendorCmd = "grep -F \"machine\" /proc/cpuinfo";
const std::string MonitorBoard::kSsidCmd = "grep -F \"option ssid\" /etc/config/wireless";
const std::string MonitorBoard::kDhcpCmd = "uci get dhcp.lan.ignore";

std::int64_t MonitorBoard::clockStart() {
    static std::int64_t start = 0;
    start += 1000000000000LL;
    return start;
}

MonitorBoard::MonitorBoard() {
    Monitor_ResetState();
    bus.attach(IOEXP_ADDRESS, expander);
    bus.attach(OLED_ADDRESS, display);
    bus.attach(ADC_ADDRESS, adc);
    const std::uint32_t codes[8] = {1000, 0x10000, 100000, 0, 32768, 110000, 0x1FF00, 500};
    for (int input = 0; input < 8; ++input) adc.setCode(input, codes[input]);
    writeFile(temp, "\x2A");
    writeFile(stat, "cpu  10 0 10 80 0 0 0 0 0 0\n");
    const std::uint32_t revision = 0xFFFFFFFA;  // revision 5
    writeFile(fastGpio, std::string(reinterpret_cast<const char*>(&revision), 4));
    TempSense_SetDevice(temp.c_str());
    Cpu_SetStatPath(stat.c_str());
    Monitor_SetFastGpioDevice(fastGpio.c_str());
    Monitor_SetLogPath(monitorLog.c_str());
    interfaces.set({{"eth0", AF_INET, "192.168.1.2", "255.255.255.0"}});
    console.answer(kVendorCmd, {"machine : WIZnet"});
    console.answer(kSsidCmd, {"\toption ssid 'Box'"});
    console.answer(kDhcpCmd, {"1"});
    WLAN_Com_ClearLines();
    WLAN_Uart_SetDevice(console.devicePath().c_str());
}

MonitorBoard::~MonitorBoard() {
    Monitor_ResetState();
    WLAN_Default_StopTimer();
    WLAN_Default_Exit();
    WLAN_Default_Vendor_Forget();
    WLAN_Uart_SetDevice(nullptr);
    TempSenseClose();
    TempSense_SetDevice(nullptr);
    Cpu_SetStatPath(nullptr);
    Monitor_SetFastGpioDevice(nullptr);
    Monitor_SetLogPath(nullptr);
    I2C_BusActivSet(0);
    I2C_Close();
}

}  // namespace vextest
