#pragma once
// Points every board device, sysfs, proc, EEPROM and script path of the
// device side into one folder, so a host on a PC touches no hardware: the
// folder gets harmless stand-ins where a plain file serves (EEPROM with a
// serial number, CPU temperature, CPU counters, the fast-GPIO word with the
// board revision, an empty GPIO folder, an empty mount table) and nothing
// where a device is needed (I2C buses, SPI stream), so those modules report
// their failures. The WLAN console (`wlan_uart`) is whatever the folder
// holds: nothing, or a link to an emulated console. The scripts named there do not exist; the
// command runner decides whether anything is run at all.
//
// The settings are process-wide module state that keeps pointers into the
// sandbox: it must outlive the device side.

#include <string>

namespace VexoraHost {

class BoardSandbox {
public:
    // Makes the folder (and its parents) and its files; throws
    // std::runtime_error when it cannot.
    explicit BoardSandbox(const std::string& root);
    BoardSandbox(const BoardSandbox&) = delete;
    BoardSandbox& operator=(const BoardSandbox&) = delete;

    static constexpr const char* kSerial = "PC000001";

private:
    void vMakeFiles();
    void vPointSettings();
    std::string path(const char* name) const { return strRoot + "/" + name; }

    std::string strRoot;
    // The C modules keep the pointers: the texts live as long as the sandbox.
    std::string strI2cPrefix, strTemp, strStat, strFastGpio, strMonitorLog, strUpdateScript, strWlanUart,
        strWlanLog, strSpiRx, strGpioRoot;
};

}  // namespace VexoraHost
