#include "BoardSandbox.h"

#include "Alarm.h"
#include "EepromSerial.h"
#include "Gpio.h"
#include "USBStatus.h"
#include "board/cpu_load.h"
#include "board/gpio.h"
#include "board/i2c.h"
#include "board/monitor.h"
#include "board/temp_sense.h"
#include "board/wlan_default.h"
#include "board/wlan_uart.h"
#include "spi.h"

#include <boost/filesystem.hpp>

#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace VexoraHost {

namespace {

void writeFile(const std::string& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) throw std::runtime_error("BoardSandbox: cannot write " + file);
}

}  // namespace

BoardSandbox::BoardSandbox(const std::string& root) : strRoot(root) {
    while (strRoot.size() > 1 && strRoot.back() == '/') strRoot.pop_back();
    vMakeFiles();
    vPointSettings();
}

void BoardSandbox::vMakeFiles() {
    boost::system::error_code error;
    boost::filesystem::create_directories(strRoot + "/gpio", error);
    if (!error) boost::filesystem::create_directories(strRoot + "/proc", error);
    if (error) throw std::runtime_error("BoardSandbox: cannot make " + strRoot + ": " + error.message());
    writeFile(path("eeprom"), kSerial);
    writeFile(path("cpu_temp"), std::string(1, '\x2A'));  // 42 degrees
    writeFile(path("stat"), "cpu  10 0 10 80 0 0 0 0 0 0\n");
    const std::uint32_t revision = 0xFFFFFFFA;  // board revision 5, inverted low bits
    writeFile(path("fast_gpio"), std::string(reinterpret_cast<const char*>(&revision), sizeof revision));
    writeFile(path("gpio/export"), "");
    writeFile(path("gpio/unexport"), "");
    writeFile(path("proc/mounts"), "");  // no USB stick
}

void BoardSandbox::vPointSettings() {
    strI2cPrefix = path("i2c-");
    strTemp = path("cpu_temp");
    strStat = path("stat");
    strFastGpio = path("fast_gpio");
    strMonitorLog = path("monitorlog.log");
    strUpdateScript = path("update_webservice.sh");
    strWlanUart = path("wlan_uart");
    strWlanLog = path("WLAN_Reset_Log.log");
    strSpiRx = path("spistream0");
    strGpioRoot = path("gpio");
    I2C_SetDevicePrefix(strI2cPrefix.c_str());
    TempSense_SetDevice(strTemp.c_str());
    Cpu_SetStatPath(strStat.c_str());
    Monitor_SetFastGpioDevice(strFastGpio.c_str());
    Monitor_SetLogPath(strMonitorLog.c_str());
    Monitor_SetUpdateScript(strUpdateScript.c_str());
    WLAN_Uart_SetDevice(strWlanUart.c_str());
    WLAN_Default_SetLogPath(strWlanLog.c_str());
    SPI_SetRxDevice(strSpiRx.c_str());
    gpio_set_root(strGpioRoot.c_str());
    ZELMARK::Fieldlink::EepromSerial::vSetPath(path("eeprom"));
    ZELMARK::Fieldlink::Alarm::vSetBuzzerScript(path("gpio_piezo_buzzer_beep.sh"));
    ZELMARK::Fieldlink::Gpio::vSetDevicePath(path("gpio_out"));
    TALVERON::USBStatus::vSetMountRoot(strRoot);
}

}  // namespace VexoraHost
