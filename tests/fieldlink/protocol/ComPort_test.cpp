#include "DefaultMaster.h"
#include "ComPort.h"

#include "Gpio.h"
#include "Singleton.h"
#include "com.h"

#include "FakeSpiBus.h"
#include "InstrumentEmulator.h"
#include "LogCapture.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <string>

namespace {

using TALVERON::JSON::JSONObject;
using ZELMARK::Fieldlink::ComPort;
using vextest::WireReply;

// The default master JSON with the connection pointed at a test device.
JSONObject masterWith(const std::string& type, const std::string& path, const Json::Value& speed) {
    JSONObject master;
    master.loadFromFile(vextest::defaultMasterPath());
    Json::Value& connection = master.getRootValue()["INI"]["CONFIG"]["CONNECTION"];
    connection["CONNECTION_HWTYPE"] = type;
    connection["CONNECTION_HWPATH"] = path;
    if (speed.isNull()) {
        connection.removeMember("CONNECTION_HWSPEED");
    } else {
        connection["CONNECTION_HWSPEED"] = speed;
    }
    return master;
}

struct Port : ::testing::Test {
    vextest::LogCapture log;
    vextest::InstrumentEmulator emulator;
    std::shared_ptr<vextest::ScriptedResponder> instrument = emulator.script("00");

    Port() { Com_SetTimeout(200); }
    ~Port() override { Com_SetTimeout(COM_TIMEOUT_MS); }
    JSONObject uart(const Json::Value& speed = 921600) { return masterWith("U", emulator.devicePath(), speed); }
};

TEST_F(Port, OpensFromTheMasterJsonAndExchanges) {
    JSONObject master;
    master.loadFromFile(vextest::defaultMasterPath());
    const Json::Value& connection = master.getRootValue()["INI"]["CONFIG"]["CONNECTION"];
    EXPECT_EQ(connection["CONNECTION_HWTYPE"].asString(), "U");
    EXPECT_EQ(connection["CONNECTION_HWPATH"].asString(), "/dev/ttymxc1");
    EXPECT_EQ(connection["CONNECTION_HWSPEED"].asInt(), 921600);

    master.getRootValue()["INI"]["CONFIG"]["CONNECTION"]["CONNECTION_HWPATH"] = emulator.devicePath();
    ComPort port;
    port.vOpen(master);
    ASSERT_TRUE(port.bIsOpen());
    EXPECT_EQ(log.matching("ComPort: Open Comport UART: ").at(0),
              "ComPort: Open Comport UART: " + emulator.devicePath() + " at 921600");
    EXPECT_TRUE(log.contains("ComPort: Comport open at 4103"));
    EXPECT_TRUE(log.contains("ComPort: Comport open."));
    EXPECT_FALSE(log.contains("Unknown baudrate"));

    instrument->push(WireReply::data({"7.04"}));
    ASSERT_TRUE(port.bSendReceive("00", "t0"));
    const std::string id = port.strGetID();
    EXPECT_EQ(std::string(port.pchGetAnswer()), "  00" + id + "F0\r\n7.04\r\n");
    EXPECT_EQ(port.u8GetError(), ComPort::ERR_NONE);
    EXPECT_EQ(emulator.requests().at(0).id, id);
    EXPECT_TRUE(log.contains("ComPort: Send - G:00 Instr: t0"));
    EXPECT_TRUE(log.contains("ComPort: Received ID:" + id + " - G:00 Instr: t0"));
}

TEST_F(Port, BaudRateTable) {
    const struct { int baud; speed_t code; } table[] = {
        {9600, B9600},       {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},
        {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
        {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    };
    ComPort port;
    for (const auto& row : table) {
        log.mark();
        JSONObject master = uart(row.baud);
        port.vOpen(master);
        ASSERT_TRUE(port.bIsOpen()) << row.baud;
        EXPECT_TRUE(log.contains("ComPort: Comport open at " + std::to_string(row.code))) << row.baud;
        EXPECT_FALSE(log.contains("Unknown baudrate")) << row.baud;
    }
    port.vClose();
}

TEST_F(Port, UnknownOrMissingBaudRateOpensAt921600AfterAWarning) {
    for (const Json::Value& speed : {Json::Value(500000), Json::Value(0), Json::Value()}) {
        log.mark();
        ComPort port;
        JSONObject master = uart(speed);
        port.vOpen(master);
        EXPECT_TRUE(port.bIsOpen());
        const auto lines = log.lines();
        const auto warning = std::find(lines.begin(), lines.end(), "ComPort: Unknown baudrate ... using 921600 instead!");
        const auto opened = std::find(lines.begin(), lines.end(), "ComPort: Comport open at 4103");
        ASSERT_NE(warning, lines.end()) << speed.toStyledString();
        ASSERT_NE(opened, lines.end()) << speed.toStyledString();
        EXPECT_LT(warning, opened);
    }
}

TEST_F(Port, TimeOutWritesTheSendAndTimeoutLines) {
    ComPort port;
    JSONObject master = uart();
    port.vOpen(master);
    instrument->push(WireReply::withFault(WireReply::Fault::Silence));
    log.mark();
    EXPECT_FALSE(port.bSendReceive("00", "S2"));
    EXPECT_EQ(port.u8GetError(), ComPort::ERR_TIMEOUT);
    EXPECT_EQ(port.pchGetAnswer(), nullptr);
    const std::string id = port.strGetID();
    EXPECT_EQ(emulator.requests().at(0).id, id) << "the id that was sent";
    const std::vector<std::string> expected = {"ComPort: Send - G:00 Instr: S2",
                                               "ComPort: Timeout - G:00 Instr: S2 ID " + id};
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(Port, CrcErrorAndOverrunLines) {
    ComPort port;
    JSONObject master = uart();
    port.vOpen(master);
    instrument->push(WireReply::withFault(WireReply::Fault::BadCrc));
    EXPECT_FALSE(port.bSendReceive("00", "f1P18"));
    EXPECT_EQ(port.u8GetError(), ComPort::ERR_CRC);
    EXPECT_TRUE(log.contains("ComPort: ID " + port.strGetID() + " with wrong CRC - G:00 Instr: f1P18"));

    instrument->push(WireReply::withFault(WireReply::Fault::OverLong));
    EXPECT_FALSE(port.bSendReceive("00", "y+000001P04"));
    EXPECT_EQ(port.u8GetError(), ComPort::ERR_BUFFER);
    EXPECT_TRUE(log.contains("ComPort: Bufffer overun - G:00 Instr: y+000001P04"));
}

TEST_F(Port, PortTypeIsTheFirstLetter) {
    {
        ComPort port;
        JSONObject master = masterWith("UART0", emulator.devicePath(), 921600);
        port.vOpen(master);
        EXPECT_TRUE(port.bIsOpen());
    }
    for (const char* type : {"X", "s", ""}) {
        log.mark();
        ComPort port;
        JSONObject master = masterWith(type, emulator.devicePath(), 921600);
        port.vOpen(master);
        EXPECT_FALSE(port.bIsOpen()) << type;
        EXPECT_TRUE(log.contains("ComPort: Com_Init Error!")) << type;
    }
}

TEST_F(Port, DeviceThatDoesNotOpenLeavesThePortClosed) {
    ComPort port;
    JSONObject master = masterWith("U", "", 921600);
    master.getRootValue()["INI"]["CONFIG"]["CONNECTION"].removeMember("CONNECTION_HWPATH");
    port.vOpen(master);
    EXPECT_FALSE(port.bIsOpen());
    EXPECT_TRUE(log.contains("ComPort: Uart_Init: Fatal error 2"));
}

TEST_F(Port, ConfigurationThatIsNotTextFailsInsideTheJsonAccess) {
    ComPort port;
    JSONObject master = uart();
    master.getRootValue()["INI"]["CONFIG"]["CONNECTION"]["CONNECTION_HWTYPE"] = Json::Value(Json::objectValue);
    EXPECT_THROW(port.vOpen(master), Json::LogicError);
    EXPECT_FALSE(port.bIsOpen());
}

TEST_F(Port, CloseReconnectAndReopenLog) {
    ComPort port;
    log.mark();
    port.vClose();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"ComPort: Close Comport", "ComPort: Can not close unknown comport.",
                                                     "ComPort: Comport closed."}));

    JSONObject master = uart();
    port.vOpen(master);
    port.vClose();
    log.mark();
    port.vReconnect();
    EXPECT_TRUE(port.bIsOpen());
    auto lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ComPort: Reconnect Comport");
    EXPECT_EQ(lines[1], "ComPort: Reconnect, but Comport not open!");
    EXPECT_EQ(lines.back(), "ComPort: Comport open.");

    log.mark();
    port.vOpen(master);  // open again: closes first
    lines = log.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "ComPort: Close Comport");
    EXPECT_EQ(lines[1], "ComPort: Comport closed.");
    EXPECT_EQ(lines.back(), "ComPort: Comport open.");

    instrument->push(WireReply::accepted());
    EXPECT_TRUE(port.bSendReceive("00", "S2")) << "the reconnected port exchanges";
}

TEST_F(Port, ExchangeOnAClosedPortSendsNothing) {
    ComPort port;
    JSONObject master = uart();
    port.vOpen(master);
    port.vClose();
    log.mark();
    EXPECT_FALSE(port.bSendReceive("00", "S2"));
    EXPECT_EQ(port.u8GetError(), ComPort::ERR_REFUSED);
    EXPECT_TRUE(log.contains("ComPort: Not sent - G:00 Instr: S2"));
    EXPECT_TRUE(emulator.requests().empty());
}

TEST_F(Port, DestructorClosesAndReleasesTheGpioReference) {
    using Gpios = TALVERON::Singleton<ZELMARK::Fieldlink::Gpio>;
    const unsigned before = Gpios::getCount();
    {
        ComPort port;
        EXPECT_EQ(Gpios::getCount(), before + 1);
        ComPort copy(port);
        EXPECT_EQ(Gpios::getCount(), before + 2);
        EXPECT_FALSE(copy.bIsOpen());
        JSONObject master = uart();
        port.vOpen(master);
        log.mark();
    }
    EXPECT_EQ(Gpios::getCount(), before);
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "ComPort: ~CompPort");
    EXPECT_TRUE(log.contains("ComPort: Comport closed."));
}

TEST(PortSpi, OpensTheConfiguredTransmitDevice) {
    vextest::LogCapture log;
    vextest::FakeSpiBus bus;
    ComPort port;
    JSONObject master = masterWith("SPI", "/dev/test-spidev", Json::Value());
    port.vOpen(master);
    ASSERT_TRUE(port.bIsOpen());
    EXPECT_TRUE(log.contains("ComPort: Open Comport SPI"));
    EXPECT_EQ(bus.opens().at(0), "/dev/test-spidev");
    EXPECT_EQ(bus.opens().at(1), "/dev/spistream0");

    bus.queueReply({"0000\x03"});
    EXPECT_TRUE(port.bSendReceive("00", "S2"));
    EXPECT_EQ(bus.transfers().at(0).substr(0, 5), "*00" + port.strGetID());
    port.vClose();
    EXPECT_EQ(bus.closes(), 2u);

    bus.failOpen("/dev/test-spidev");
    port.vOpen(master);
    EXPECT_FALSE(port.bIsOpen());
    EXPECT_TRUE(log.contains("ComPort: SPI_Init: Fatal error 1"));
}

}  // namespace
