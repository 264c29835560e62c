#include "ComPort.h"

#include "ExceptionLog.h"
#include "Gpio.h"
#include "Logger.h"
#include "Singleton.h"
#include "com.h"
#include "spi.h"
#include "uart.h"

#include <termios.h>

#include <utility>

namespace ZELMARK {
namespace Fieldlink {

namespace {

const std::pair<int, speed_t> baudTable[] = {
    {9600, B9600},       {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},
    {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
    {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Termios speed code of a baud rate; 0 for one the table does not list.
speed_t speedCode(int baud) {
    for (const auto& entry : baudTable) {
        if (entry.first == baud) return entry.second;
    }
    return 0;
}

}  // namespace

ComPort::ComPort() : ptGpio(TALVERON::Singleton<Gpio>::getInstance()) {}

ComPort::ComPort(TALVERON::JSON::JSONObject& configuration) : jConfig(configuration) {
    vOpen(configuration);
    ptGpio = TALVERON::Singleton<Gpio>::getInstance();
}

ComPort::ComPort(const ComPort&) : ptGpio(TALVERON::Singleton<Gpio>::getInstance()) {}

ComPort::~ComPort() {
    try {
        vCPLog("~CompPort", 1);
        if (bOpenFlag) ComPort::vClose();
    } catch (...) {
    }
    if (ptGpio != nullptr) TALVERON::Singleton<Gpio>::releaseInstance();
}

void ComPort::vOpen(TALVERON::JSON::JSONObject& configuration) {
    if (bOpenFlag) vClose();
    if (&configuration != &jConfig) jConfig = configuration;
    const Json::Value& root = jConfig.getRootValue();
    const Json::Value& connection = root["INI"]["CONFIG"]["CONNECTION"];

    const std::string type = connection["CONNECTION_HWTYPE"].asString();
    cPortType = type.empty() ? 0 : type[0];
    if (Com_Init(static_cast<uint8_t>(cPortType)) < 0) {
        vCPLog("Com_Init Error!", 5);
        return;
    }
    const bool opened = cPortType == 'U' ? bOpenUart(connection) : bOpenSpi(connection);
    if (!opened) return;
    bOpenFlag = true;
    vCPLog("Comport open.", 2);
}

bool ComPort::bOpenUart(const Json::Value& connection) {
    const std::string path = connection["CONNECTION_HWPATH"].asString();
    const int speed = connection["CONNECTION_HWSPEED"].asInt();
    vCPLog("Open Comport UART: " + path + " at " + std::to_string(speed), 2);
    speed_t code = speedCode(speed);
    if (code == 0) {
        vCPLog("Unknown baudrate ... using 921600 instead!", 3);
        code = B921600;
    }
    int error = 0;
    if (Uart_Init(path.c_str(), code, &error) < 0) {
        vCPLog("Uart_Init: Fatal error " + std::to_string(error), 5);
        return false;
    }
    vCPLog("Comport open at " + std::to_string(code), 1);
    return true;
}

bool ComPort::bOpenSpi(const Json::Value& connection) {
    vCPLog("Open Comport SPI", 2);
    const std::string path = connection["CONNECTION_HWPATH"].asString();
    int error = 0;
    if (SPI_Init(path.c_str(), &error) < 0) {
        vCPLog("SPI_Init: Fatal error " + std::to_string(error), 5);
        return false;
    }
    return true;
}

void ComPort::vClose() {
    try {
        vCPLog("Close Comport", 2);
        Com_Close();
        if (cPortType == 'U') {
            Uart_Close();
        } else if (cPortType == 'S') {
            SPI_Close();
        } else {
            vCPLog("Can not close unknown comport.", 5);
        }
        bOpenFlag = false;
        vCPLog("Comport closed.", 2);
    } catch (const std::exception& e) {
        VEX_THROW_LOG(e, "ComPort::vClose() failed");
    }
}

void ComPort::vReconnect() {
    try {
        vCPLog("Reconnect Comport", 2);
        if (bOpenFlag) {
            vClose();
        } else {
            vCPLog("Reconnect, but Comport not open!", 3);
        }
        vOpen(jConfig);
    } catch (const std::exception& e) {
        VEX_THROW_LOG(e, "ComPort::vReconnect() failed");
    }
}

bool ComPort::bIsOpen() { return bOpenFlag; }

bool ComPort::bSendReceive(const std::string& address, const std::string& instruction) {
    try {
        return bExchange(address, instruction);
    } catch (const std::exception& e) {
        VEX_THROW_LOG(e, "ComPort::bSendReceive() failed");
    }
}

bool ComPort::bExchange(const std::string& address, const std::string& instruction) {
    const std::string detail = " - G:" + address + " Instr: " + instruction;
    vCPLog("Send" + detail, 1);
    char id[3] = {0, 0, 0};
    const int result = Com_Tranceive(address.c_str(), instruction.c_str(), &pchAnswer, id, &u8Error);
    strID.assign(id, 2);
    if (result == 0) {
        vCPLog("Received ID:" + strID + detail, 1);
        return true;
    }
    switch (u8Error) {
        case ERR_TIMEOUT: vCPLog("Timeout" + detail + " ID " + strID, 4); break;
        case ERR_CRC: vCPLog("ID " + strID + " with wrong CRC" + detail, 4); break;
        case ERR_BUFFER: vCPLog("Bufffer overun" + detail, 4); break;
        default: vCPLog("Not sent" + detail, 4); break;
    }
    return false;
}

char* ComPort::pchGetAnswer() { return pchAnswer; }

std::string ComPort::strGetID() { return strID; }

unsigned char ComPort::u8GetError() { return u8Error; }

void ComPort::vCPLog(const std::string& text, int severity) {
    TALVERON::Logger::Instance().Log("ComPort: " + text, severity);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
