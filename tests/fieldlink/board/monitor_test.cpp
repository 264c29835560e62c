#include "board/monitor.h"
#include "board/monitor_state.h"

#include "board/cpu_load.h"
#include "board/i2c.h"
#include "board/meas.h"
#include "board/net.h"
#include "board/oled.h"
#include "board/temp_sense.h"
#include "board/wlan_default.h"

#include "FakeBoardClock.h"
#include "FakeI2cBus.h"
#include "FakeInterfaces.h"
#include "FakeSsd1306.h"
#include "TempDir.h"
#include "WlanFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const std::string kVendorCmd = "grep -F \"machine\" /proc/cpuinfo";
const std::string kSsidCmd = "grep -F \"option ssid\" /etc/config/wireless";
const std::string kDhcpCmd = "uci get dhcp.lan.ignore";

struct MonitorCore : ::testing::Test {
    MonitorCore() { Monitor_ResetState(); }
    ~MonitorCore() override { Monitor_ResetState(); }
};

TEST_F(MonitorCore, StatusBitsAndTheirSideEffects) {
    struct Row {
        bool set;
        std::uint32_t bits;
        std::uint32_t word;  // afterwards
    };
    const struct {
        const char* name;
        std::vector<Row> rows;
    } cases[] = {
        {"plain bits", {{true, 0x01, 0x01}, {true, 0x12, 0x13}, {false, 0x01, 0x12}, {false, 0x10, 0x02}}},
        {"ack clears changed", {{true, 0x04, 0x04}, {true, 0x08, 0x08}}},
        // Once fetched, a new SSID is signalled again and clears the ack.
        {"change after ack", {{true, 0x04, 0x04}, {true, 0x08, 0x08}, {true, 0x04, 0x04}, {true, 0x08, 0x08}}},
        {"ack clears changed on any later set", {{true, 0x08, 0x08}, {true, 0x01, 0x09}}},
        {"changed and ack together: ack wins", {{true, 0x0C, 0x08}}},
        {"clearing the ack", {{true, 0x08, 0x08}, {false, 0x08, 0x00}, {true, 0x04, 0x04}}},
    };
    for (const auto& c : cases) {
        Monitor_ResetState();
        for (const auto& r : c.rows) {
            if (r.set) {
                MonitorSetStatus(r.bits);
            } else {
                MonitorDelStatus(r.bits);
            }
            EXPECT_EQ(MonitorGetStatus(), r.word) << c.name << (r.set ? " set " : " del ") << r.bits;
        }
    }
}

// Display side effects of 0x20: its screen is drawn on set; clearing it
// in that screen leaves for a forced redraw.
struct MonitorDisplay : ::testing::Test {
    vextest::FakeBoardClock clock;
    vextest::FakeI2cBus bus;
    vextest::FakeSsd1306 display;
    vextest::FakeInterfaces interfaces;
    MonitorDisplay() {
        Monitor_ResetState();
        bus.attach(OLED_ADDRESS, display);
        I2C_Init(1);
        I2C_BusActivSet(1);
    }
    ~MonitorDisplay() override {
        Monitor_ResetState();
        I2C_BusActivSet(0);
        I2C_Close();
    }
};

TEST_F(MonitorDisplay, TransparentActiveDrawsItsScreenWithTheWiredAddress) {
    const struct {
        std::vector<vextest::FakeInterfaces::Entry> interfaces;
        std::string row4;
    } cases[] = {
        {{{"eth0", AF_INET, "192.168.1.2", "255.255.255.0"}}, "192.168.1.2"},
        {{}, "---.---.---.---"},
    };
    for (const auto& c : cases) {
        Monitor_ResetState();
        interfaces.set(c.interfaces);
        OLED_Print(0, "garbage garbage!", 1, 0);
        OLED_Print(0, "garbage garbage!", 4, 0);
        char* address = nullptr;
        char* mask = nullptr;
        NET_IPAddr_Get(&address, &mask);
        Monitor_State().pIPStr = address;
        Monitor_State().s8Menue = 3;
        MonitorSetStatus(MONITOR_STATUS_TRANSPARENT_ACTIVE);
        EXPECT_EQ(display.screen(), (std::vector<std::string>{"Transparent Mode", "", "ACTIVATED", "", c.row4}));
        EXPECT_FALSE(display.state().scrolling);
        EXPECT_EQ(Monitor_State().s8Menue, MONITOR_MENU_TRANSPARENT);
        EXPECT_EQ(Monitor_State().u8State, MONITOR_STATE_MESSAGE);
    }
}

TEST_F(MonitorDisplay, ClearingTransparentActiveInItsScreenForcesARedraw) {
    const struct {
        std::int8_t menu;
        std::uint32_t bits;
        bool redraw;
    } cases[] = {
        {MONITOR_MENU_TRANSPARENT, 0x20, true},
        {MONITOR_MENU_TRANSPARENT, 0x30, true},
        {MONITOR_MENU_TRANSPARENT, 0x10, false},
        {3, 0x20, false},
    };
    for (const auto& c : cases) {
        Monitor_ResetState();
        auto& s = Monitor_State();
        s.StatusFlags = 0x30;
        s.s8Menue = c.menu;
        s.u8State = 1;
        s.u16ScreenSaveCnt = 77;
        MonitorDelStatus(c.bits);
        EXPECT_EQ(MonitorGetStatus(), 0x30u & ~c.bits) << c.bits;
        EXPECT_EQ(s.u8State, c.redraw ? 3 : 1) << int(c.menu) << " " << c.bits;
        EXPECT_EQ(s.u16ScreenSaveCnt, c.redraw ? 0 : 77) << int(c.menu) << " " << c.bits;
        EXPECT_EQ(s.bForceScreenUpdate, c.redraw) << int(c.menu) << " " << c.bits;
    }
}

// The table keeps its own copies: the lists it was filled from may grow,
// be rebuilt or go.
TEST_F(MonitorCore, InstrumentTableCopiesItsTexts) {
    std::vector<std::string> addresses = {"01", "02"};
    std::vector<std::string> versions = {"V7.01", "V7.02"};
    for (std::uint8_t i = 0; i < 2; ++i) vMonitorSetGData(addresses[i].c_str(), versions[i].c_str(), i);
    addresses[0][0] = 'X';
    for (int i = 0; i < 50; ++i) addresses.push_back("extra address beyond any small-string buffer");
    versions.clear();
    EXPECT_EQ(u8MonitorGetGCount(), 2);
    EXPECT_STREQ(pcMonitorGetGAddress(0), "01");
    EXPECT_STREQ(pcMonitorGetGVersion(0), "V7.01");
    EXPECT_STREQ(pcMonitorGetGAddress(1), "02");
    EXPECT_STREQ(pcMonitorGetGVersion(1), "V7.02");

    vMonitorSetGData("99", "V9", 99);
    EXPECT_EQ(u8MonitorGetGCount(), 100);
    vMonitorSetGData("xx", "xx", 100);  // beyond the table
    EXPECT_EQ(u8MonitorGetGCount(), 100);
    EXPECT_STREQ(pcMonitorGetGAddress(100), "");
    EXPECT_EQ(u8MonitorClearGData(), 1);
    EXPECT_EQ(u8MonitorGetGCount(), 0);
}

TEST_F(MonitorCore, HardwareRevisionIsTheInvertedLowThreeBits) {
    vextest::TempDir dir;
    const std::string device = dir.file("fast_gpio");
    Monitor_SetFastGpioDevice(device.c_str());
    auto word = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
    const struct {
        std::string content;
        int revision;
        std::string printed;
    } cases[] = {
        {word(0x00000000), 7, ""},
        {word(0x00000007), 0, ""},
        {word(0x00000005), 2, ""},
        {word(0xFFFFFFF9), 6, ""},
        {word(0x12345678) + "more", 7, ""},  // only the first word counts
        {"\x01\x02", 255, "Error read " + device + "\n"},
    };
    for (const auto& c : cases) {
        vextest::writeFile(device, c.content);
        testing::internal::CaptureStdout();
        EXPECT_EQ(HardwareRevisionRead(), c.revision) << c.revision;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
    Monitor_SetFastGpioDevice(nullptr);
    EXPECT_STREQ(Monitor_GetFastGpioDevice(), "/dev/fast_gpio");
    const std::string absent = dir.file("absent");
    Monitor_SetFastGpioDevice(absent.c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(HardwareRevisionRead(), 255);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error open " + absent + "\n");
    Monitor_SetFastGpioDevice(nullptr);
}

TEST_F(MonitorCore, LogToFileAppendsAndIgnoresAFileItCannotOpen) {
    vextest::TempDir dir;
    const std::string path = dir.file("monitorlog.log");
    EXPECT_STREQ(Monitor_GetLogPath(), "/var/www/cgi/webservice/monitorlog.log");
    Monitor_SetLogPath(path.c_str());
    EXPECT_EQ(Monitor_LogToFile("step %d: %s\n", 3, "ok"), 0);
    EXPECT_EQ(Monitor_LogToFile("%s", "second"), 0);
    EXPECT_EQ(vextest::readFile(path), "step 3: ok\nsecond");
    const std::string absent = dir.file("no/such/folder/log");
    Monitor_SetLogPath(absent.c_str());
    EXPECT_EQ(Monitor_LogToFile("lost"), 0);
    Monitor_SetLogPath(nullptr);
}

TEST_F(MonitorCore, MeasurementCodesBeforeAnythingWasMeasured) {
    for (const char* code : {"T", "UI", "UW", "UU", "UC", "UX", "II", "IO", "U", ""}) {
        std::int32_t value = 77;
        EXPECT_EQ(u8MonitorGetMeasData(code, &value), MEAS_INVALID) << code;
        EXPECT_EQ(value, 0) << code;
    }
}

// The change checks, each on its own period and only with its menu shown.
struct MonitorChecks : vextest::WlanFixture {
    vextest::TempDir dir;
    vextest::FakeInterfaces interfaces;
    std::string temp = dir.file("cpu_temp");
    std::string stat = dir.file("stat");
    MonitorChecks() {
        Monitor_ResetState();
        TempSense_SetDevice(temp.c_str());
        Cpu_SetStatPath(stat.c_str());
        vextest::writeFile(temp, std::string(1, '\0'));
        counters(0, 0);
        std::uint8_t error = 0;
        EXPECT_EQ(TempSenseInit(&error), 0);
        EXPECT_EQ(Cpu_LoadInit(&error), 0);
        EXPECT_EQ(WLAN_Default_Init(), 0);
        console.answer(kVendorCmd, {"machine : WIZnet"});
        console.answer(kSsidCmd, {"\toption ssid 'Box'"});
        for (int i = 0; i < 7; ++i) MeasData[i] = MeasDataBuf[i] = MeasDataType{0, 100};
    }
    ~MonitorChecks() override {
        Monitor_ResetState();
        TempSenseClose();
        TempSense_SetDevice(nullptr);
        Cpu_SetStatPath(nullptr);
    }
    unsigned busy = 0, idle = 0;
    void counters(unsigned busy, unsigned idle) {
        vextest::writeFile(stat, "cpu  " + std::to_string(busy) + " 0 0 " + std::to_string(idle) + " 0 0 0 0 0 0\n");
    }
    // Number of the first of up to n calls that reports a change (0: none),
    // counted from each check's first call.
    int firstChange(int n) {
        auto& s = Monitor_State();
        s.u16IpCheckCnt = s.u16SSIDCheckCnt = s.u16TempCheckCnt = s.u16LoadCheckCnt = s.u16MeasCheckCnt = 0;
        for (int call = 1; call <= n; ++call) {
            if (MonitorDispChangeCheck() == 1) return call;
        }
        return 0;
    }
};

TEST_F(MonitorChecks, EachCheckReportsOnItsPeriodWithItsMenuShown) {
    const struct {
        const char* name;
        std::int8_t menu;
        int period;
        std::function<void(MonitorChecks&)> change;
        std::function<void()> after;
    } cases[] = {
        {"wired address", 0, 101,
         [](MonitorChecks& f) { f.interfaces.set({{"eth0", AF_INET, "10.0.0.7", "255.0.0.0"}}); },
         [] {
             EXPECT_STREQ(Monitor_State().pIPStr, "10.0.0.7");
             EXPECT_STREQ(Monitor_State().pSubNetMaskStr, "255.0.0.0");
         }},
        {"SSID", 1, 101, [](MonitorChecks&) {},
         [] {
             char ssid[MONITOR_SSID_SIZE];
             u8MonitorGetSSID(ssid);
             EXPECT_STREQ(ssid, "Box");
             EXPECT_EQ(MonitorGetStatus(), MONITOR_STATUS_SSID_CHANGED);
         }},
        {"temperature", 3, 51, [](MonitorChecks& f) { vextest::writeFile(f.temp, "\x2A"); },
         [] { EXPECT_EQ(Monitor_State().u8TempSensorOld, 42); }},
        {"cpu load", 3, 41,
         [](MonitorChecks& f) {
             f.busy += 30;  // 30 % since the last sample
             f.idle += 70;
             f.counters(f.busy, f.idle);
         },
         [] { EXPECT_EQ(Monitor_State().u8CpuLoadOld, 30); }},
        {"measurements", 4, 21, [](MonitorChecks&) { MeasData[1].s32Value = 1234; },
         [] { EXPECT_EQ(MeasDataBuf[1].s32Value, 1234); }},
    };
    for (const auto& c : cases) {
        // Not shown (menu 2 has no check): checked but not reported.
        Monitor_State().s8Menue = 2;
        c.change(*this);
        EXPECT_EQ(firstChange(c.period), 0) << c.name;
        // Shown: reported on the next period-th call, then no more.
        Monitor_State().s8Menue = c.menu;
        c.change(*this);
        EXPECT_EQ(firstChange(c.period), c.period) << c.name;
        c.after();
        c.change(*this);
        EXPECT_EQ(firstChange(c.period), 0) << c.name;
        MonitorDelStatus(0xFF);
    }
}

// Fetched SSIDs are acknowledged by the bus task; a later new name must
// still reach it.
TEST_F(MonitorChecks, SsidChangedAfterTheAckIsSignalledAgain) {
    Monitor_State().s8Menue = 1;
    EXPECT_EQ(firstChange(101), 101);
    EXPECT_EQ(MonitorGetStatus(), MONITOR_STATUS_SSID_CHANGED);
    MonitorSetStatus(MONITOR_STATUS_SSID_ACK);  // the bus task fetched it
    EXPECT_EQ(MonitorGetStatus(), MONITOR_STATUS_SSID_ACK);
    console.answer(kSsidCmd, {"\toption ssid 'Renamed'"});
    EXPECT_EQ(firstChange(101), 101);
    EXPECT_EQ(MonitorGetStatus(), MONITOR_STATUS_SSID_CHANGED);
    char ssid[MONITOR_SSID_SIZE];
    u8MonitorGetSSID(ssid);
    EXPECT_STREQ(ssid, "Renamed");
}

TEST_F(MonitorChecks, FailedReadsKeepTheLastValues) {
    Monitor_StoreSSID("Kept");
    Monitor_State().u8CpuLoad = Monitor_State().u8CpuLoadOld = 12;
    console.answer(kSsidCmd, {});
    std::remove(stat.c_str());
    testing::internal::CaptureStdout();
    Monitor_State().s8Menue = 3;
    const int change = firstChange(101);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(change, 0);
    EXPECT_NE(out.find("monitor: error read Cpu_Load!\n"), std::string::npos);
    EXPECT_EQ(Monitor_State().u8CpuLoad, 12);
    char ssid[MONITOR_SSID_SIZE];
    u8MonitorGetSSID(ssid);
    EXPECT_STREQ(ssid, "Kept");
}

TEST_F(MonitorChecks, DhcpSwitchSucceedsWhenTheModuleReportsTheRequestedState) {
    console.setEcho(true);
    const struct {
        int on;
        std::string ignore;  // the module's answer to the query that follows
        int result;
        std::string printed;
    } cases[] = {
        {1, "0", 1, "SetDHCP 1\nSetDHCP success.\n"},
        {1, "1", 0, "SetDHCP 1\nSetDHCP failed.\n"},
        {0, "1", 1, "SetDHCP 0\nSetDHCP success.\n"},
    };
    for (const auto& c : cases) {
        console.answer(kDhcpCmd, {c.ignore});
        testing::internal::CaptureStdout();
        EXPECT_EQ(s32MonitorSetDHCPStatus(c.on), c.result) << c.on << c.ignore;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
    EXPECT_EQ(s32MonitorGetDHCPStatus(), 0);  // not changed by the switch
}

}  // namespace
