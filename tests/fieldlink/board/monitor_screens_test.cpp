#include "board/monitor.h"
#include "board/monitor_state.h"

#include "board/cpu_load.h"
#include "board/i2c.h"
#include "board/ioexp_mcp23016.h"
#include "board/key.h"
#include "board/led.h"
#include "board/meas.h"
#include "board/net.h"
#include "board/oled.h"
#include "board/wlan_default.h"

#include "CommandRunner.h"
#include "FakeGpioSysfs.h"
#include "FakeI2cBus.h"
#include "FakeInterfaces.h"
#include "FakeMcp23016.h"
#include "FakeSsd1306.h"
#include "RecordingCommandRunner.h"
#include "TempDir.h"
#include "WlanFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Argv = std::vector<std::string>;

const std::string kVendorCmd = "grep -F \"machine\" /proc/cpuinfo";
const std::string kMacCmd = "ifconfig eth0 | awk '/HWaddr/ {print $5}'";
const std::uint16_t kLong2 = KEY_LONG | KEY_2;
const std::uint16_t kLongBoth = KEY_LONG | KEY_1 | KEY_2;
const std::uint16_t kBoth = KEY_1 | KEY_2;

// Text drawn in font `font` from `column` over `width` columns of a row.
struct Cell {
    int page;
    int column;
    int width;
    int font;
    std::string text;
};
using Layout = std::vector<Cell>;

// A whole row in font 0; trailing blanks cannot be seen.
Cell row(int page, const std::string& text) { return {page, 0, 96, 0, text}; }

std::string rtrim(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The board as the init walk leaves it: expander and display on I2C bus 1,
// LEDs off, keys with their long functions, mains supply, eth0 with an
// address, a WIZnet module on the console, commands recorded.
struct Screens : vextest::WlanFixture {
    vextest::FakeI2cBus bus;
    vextest::FakeMcp23016 expander;
    vextest::FakeSsd1306 display;
    vextest::FakeGpioSysfs sysfs{5};
    vextest::FakeInterfaces interfaces;
    vextest::TempDir dir;
    std::string script = dir.file("update_webservice.sh");
    std::string stat = dir.file("stat");
    std::string resetLog = dir.file("WLAN_Reset_Log.log");
    std::shared_ptr<vextest::RecordingCommandRunner> runner = std::make_shared<vextest::RecordingCommandRunner>();
    MeasDataType savedMeas[MEAS_CHANNELS];

    Screens() {
        std::copy(MeasData, MeasData + MEAS_CHANNELS, savedMeas);
        bus.attach(IOEXP_ADDRESS, expander);
        bus.attach(OLED_ADDRESS, display);
        I2C_Init(1);
        I2C_BusActivSet(1);
        IOExpInit(0xFF, 0x31);
        TALVERON::setDefaultCommandRunner(runner);
        Monitor_SetUpdateScript(script.c_str());
        WLAN_Default_SetLogPath(resetLog.c_str());
        Cpu_SetStatPath(stat.c_str());
        vextest::writeFile(stat, "cpu  10 0 10 80 0 0 0 0 0 0\n");
        sysfs.write("gpio5/value", "1\n");
        EXPECT_EQ(WLAN_Default_Init(), 0);
        console.answer(kVendorCmd, {"machine\t\t: WIZnet WizFi630A"});
        afterInit();
    }
    ~Screens() override {
        Monitor_ResetState();
        std::copy(savedMeas, savedMeas + MEAS_CHANNELS, MeasData);
        Monitor_SetUpdateScript(nullptr);
        WLAN_Default_SetLogPath(nullptr);
        Cpu_SetStatPath(nullptr);
        TALVERON::setDefaultCommandRunner(nullptr);
        I2C_BusActivSet(0);
        I2C_Close();
    }

    void afterInit() {
        Monitor_ResetState();
        LED_Init();
        Key_Init();
        Key_ClearTastLongMask(0xFFFF);
        Key_SetTastLongMask(KEY_1 | KEY_2);
        hold(0, 3);
        interfaces.set({{"eth0", AF_INET, "10.0.0.5", "255.255.255.0"}});
        char* address = nullptr;
        char* mask = nullptr;
        NET_IPAddr_Get(&address, &mask);
        auto& s = Monitor_State();
        s.pIPStr = address;
        s.pSubNetMaskStr = mask;
        s.u16AccuShutdwnTmr = MONITOR_NO_COUNTDOWN;
        s.HwRevision = 5;
        s.strVersion = "1.2.3";
        for (int i = 0; i < MEAS_SCALED_CHANNELS; ++i) MeasData[i] = MeasDataBuf[i] = MeasDataType{0, 1200};
    }

    // n key scans, 40 ms apart, with these keys down.
    void hold(std::uint8_t keys, int n) {
        expander.setKeys(keys);
        for (int i = 0; i < n; ++i) {
            clock.advanceMs(40);
            vMonitorReadKeys();
        }
    }
    // One press as the key module reports it: short, or held for a second.
    void press(std::uint16_t code) {
        hold(static_cast<std::uint8_t>(code & kBoth), (code & KEY_LONG) ? 25 : 5);
        hold(0, 5);
    }
    void pass(int n = 1) {
        for (int i = 0; i < n; ++i) {
            clock.advanceMs(100);
            vMonitorUpdate();
        }
    }
    void key(std::uint16_t code) {
        press(code);
        pass();
    }
    // Shows a menu as a forced redraw does, over a display full of garbage.
    void render(std::int8_t menu, std::uint8_t state = 1) {
        auto& s = Monitor_State();
        s.s8Menue = menu;
        s.u8State = state;
        s.bForceScreenUpdate = true;
        display.fillRam(0x55);
        pass();
    }
    void expectLayout(const Layout& layout, const std::string& name) {
        for (int page = 0; page < 5; ++page) {
            bool covered = false;
            for (const Cell& c : layout) {
                if (c.page != page) continue;
                covered = true;
                EXPECT_EQ(display.textAt(c.page, c.column, c.width, c.font), rtrim(c.text))
                    << name << ": row " << c.page << " column " << c.column;
            }
            if (!covered) {
                EXPECT_EQ(display.textAt(page, 0, 96), "") << name << ": row " << page;
            }
        }
    }
    std::string title() { return display.textAt(0, 0, 96); }
    // Addresses of the instrument entries on rows 1 to 3.
    std::vector<std::string> shownAddresses() {
        std::vector<std::string> out;
        for (int page = 1; page <= 3; ++page)
            if (display.textAt(page, 17, 8) == ":") out.push_back(display.textAt(page, 0, 17));
        return out;
    }
    void instruments(int count) {
        u8MonitorClearGData();
        for (int i = 0; i < count; ++i) {
            const std::string address = "0" + std::to_string(i);
            const std::string version = "7.1" + std::to_string(i);
            vMonitorSetGData(address.c_str(), version.c_str(), static_cast<std::uint8_t>(i));
        }
    }
    std::shared_ptr<vextest::RecordingCommandRunner> freshRunner() {
        runner = std::make_shared<vextest::RecordingCommandRunner>();
        TALVERON::setDefaultCommandRunner(runner);
        return runner;
    }
    bool scrollLeftOfRow4Started() {
        const std::vector<std::uint8_t> scroll = {0x27, 0x00, 4, 0, 4, 0x00, 0xFF, 0x2F};
        const auto log = display.commands();
        return std::search(log.begin(), log.end(), scroll.begin(), scroll.end()) != log.end();
    }
};

const Layout kFirmwareHead = {row(0, "3) Firmware:    "), {1, 0, 25, 0, "CPU:"}, {1, 25, 36, 0, "1.2.3"},
                              {1, 61, 35, 0, "R5"}};

Layout concat(Layout a, const Layout& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Screens, EveryMenuRowByRow) {
    const struct {
        const char* name;
        std::int8_t menu;
        std::uint8_t state;
        std::function<void(Screens&)> setup;
        Layout layout;
    } cases[] = {
        {"network", 0, 1, [](Screens&) {},
         {row(0, "1) Network Conf."), row(1, "IP-Address:"), row(2, "10.0.0.5"), row(3, "Subnet-Mask:"),
          row(4, "255.255.255.0")}},
        {"network without an address", 0, 1,
         [](Screens&) {
             Monitor_State().pIPStr = "";
             Monitor_State().pSubNetMaskStr = nullptr;
         },
         {row(0, "1) Network Conf."), row(1, "IP-Address:"), row(2, "---.---.---.---"), row(3, "Subnet-Mask:"),
          row(4, "---.---.---.---")}},
        {"SSID", 1, 1, [](Screens&) { Monitor_StoreSSID("Box"); }, {row(0, "2) WLAN SSID"), row(2, "Box")}},
        {"SSID of 16", 1, 1, [](Screens&) { Monitor_StoreSSID("ABCDEFGHIJKLMNOP"); },
         {row(0, "2) WLAN SSID"), row(2, "ABCDEFGHIJKLMNOP")}},
        {"SSID of 20", 1, 1, [](Screens&) { Monitor_StoreSSID("ABCDEFGHIJKLMNOPQRST"); },
         {row(0, "2) WLAN SSID"), row(2, "ABCDEFGHIJKLMNOP"), row(3, "QRST")}},
        {"firmware without instruments", 2, 1, [](Screens&) {}, kFirmwareHead},
        {"firmware with instruments", 2, 1, [](Screens& f) { f.instruments(2); },
         concat(kFirmwareHead,
                {row(2, "Meas. Unit(s):"), {3, 0, 17, 0, "00"}, {3, 17, 8, 0, ":"}, {3, 25, 71, 0, "7.10"}})},
        {"firmware, longer version, revision unreadable", 2, 1,
         [](Screens&) {
             Monitor_State().strVersion = "7.2.10";
             Monitor_State().HwRevision = 255;
         },
         {row(0, "3) Firmware:"), {1, 0, 25, 0, "CPU:"}, {1, 25, 42, 0, "7.2.10"}, {1, 67, 29, 0, "R255"}}},
        {"firmware page 1 of 7", 2, 1,
         [](Screens& f) {
             f.instruments(7);
             Monitor_State().s8Page = 1;
         },
         {row(0, "3.1) Firmware:    "), {1, 0, 17, 0, "01"}, {1, 17, 8, 0, ":"}, {1, 25, 71, 0, "7.11"},
          {2, 0, 17, 0, "02"}, {2, 17, 8, 0, ":"}, {2, 25, 71, 0, "7.12"}, {3, 0, 17, 0, "03"},
          {3, 17, 8, 0, ":"}, {3, 25, 71, 0, "7.13"}}},
        {"firmware page 2 of 5", 2, 1,
         [](Screens& f) {
             f.instruments(5);
             Monitor_State().s8Page = 2;
         },
         {row(0, "3.2) Firmware:"), {1, 0, 17, 0, "04"}, {1, 17, 8, 0, ":"}, {1, 25, 71, 0, "7.14"}}},
        {"system", 3, 1,
         [](Screens&) {
             Monitor_State().u8TempSensor = 42;
             Monitor_State().u8CpuLoad = 7;
         },
         {row(0, "4) System:"), {2, 0, 50, 0, "Temp.:"}, {2, 50, 30, 2, "42"}, {2, 80, 16, 2, "\xB0" "C"},
          {4, 0, 50, 0, "Load:"}, {4, 50, 38, 2, "7"}, {4, 88, 8, 2, "%"}}},
        {"system, three digits", 3, 1,
         [](Screens&) {
             Monitor_State().u8TempSensor = 105;
             Monitor_State().u8CpuLoad = 100;
         },
         {row(0, "4) System:"), {2, 0, 50, 0, "Temp.:"}, {2, 50, 30, 2, "105"}, {2, 80, 16, 2, "\xB0" "C"},
          {4, 0, 50, 0, "Load:"}, {4, 50, 38, 2, "100"}, {4, 88, 8, 2, "%"}}},
        {"supply", 4, 1,
         [](Screens&) {
             MeasData[1] = {0, 1234};
             MeasData[6] = {0, 330};
             MeasData[2] = {MEAS_INVALID, 330};
             MeasData[5] = {0, 502};
         },
         {row(0, "5) Supply:"), {1, 0, 54, 0, "U In:"}, {1, 54, 36, 0, "12.34"}, {1, 90, 6, 0, "V"},
          {2, 0, 60, 0, "U CPU:"}, {2, 60, 30, 0, "3.30"}, {2, 90, 6, 0, "V"}, {3, 0, 60, 0, "U WLAN:"},
          {3, 60, 30, 0, "----"}, {3, 90, 6, 0, "V"}, {4, 0, 60, 0, "U USB:"}, {4, 60, 30, 0, "5.02"},
          {4, 90, 6, 0, "V"}}},
        {"supply, U In below 10 V", 4, 1, [](Screens&) { MeasData[1] = {0, 987}; },
         {row(0, "5) Supply:"), {1, 0, 60, 0, "U In:"}, {1, 60, 30, 0, "9.87"}, {1, 90, 6, 0, "V"},
          row(2, "U CPU:    12.00V"), row(3, "U WLAN:   12.00V"), row(4, "U USB:    12.00V")}},
        {"WLAN reset dialog", 5, 2, [](Screens&) {},
         {row(0, "  WLAN Module   "), row(1, "Reset to Factory"), row(2, "Default Settings"),
          row(4, "YES           NO")}},
        {"transparent dialog", 6, 2, [](Screens&) {},
         {row(0, "Transparent Mode"), row(2, "     Enter?     "), row(4, "YES           NO")}},
        {"update dialog, nothing found", 7, 2, [](Screens&) { Monitor_State().UsbUpdateInfoFlag = 0; },
         {row(0, "Firmware Update "), row(1, "( ) CPU         "), row(2, "( ) Meas. Unit  "),
          row(3, "     UPDATE?    "), row(4, "YES           NO")}},
        {"update dialog, units", 7, 2, [](Screens&) { Monitor_State().UsbUpdateInfoFlag = 1; },
         {row(0, "Firmware Update "), row(1, "( ) CPU         "), row(2, "(X) Meas. Unit  "),
          row(3, "     UPDATE?    "), row(4, "YES           NO")}},
        {"update dialog, CPU and units", 7, 2, [](Screens&) { Monitor_State().UsbUpdateInfoFlag = 3; },
         {row(0, "Firmware Update "), row(1, "(X) CPU         "), row(2, "(X) Meas. Unit  "),
          row(3, "     UPDATE?    "), row(4, "YES           NO")}},
        {"WLAN hardware, WIZnet", 10, 2, [](Screens&) {},
         {row(0, "WLAN Hardware:  "), row(2, "WIZnet          "), row(4, "  press any key ")}},
        {"WLAN hardware, Dorin", 10, 2,
         [](Screens& f) {
             WLAN_Default_Vendor_Forget();
             f.console.answer(kVendorCmd, {"machine\t\t: Dorin DWM-W"});
         },
         {row(0, "WLAN Hardware:  "), row(2, "Dorin           "), row(4, "  press any key ")}},
        {"WLAN hardware, 630S", 10, 2,
         [](Screens& f) {
             WLAN_Default_Vendor_Forget();
             f.console.answer(kVendorCmd, {"machine\t\t: WIZnet WizFi630S"});
         },
         {row(0, "WLAN Hardware:  "), row(2, "WIZnet 630S     "), row(4, "  press any key ")}},
        {"WLAN hardware, unknown module", 10, 2,
         [](Screens& f) {
             WLAN_Default_Vendor_Forget();
             f.console.answer(kVendorCmd, {"machine\t\t: Other"});
         },
         {row(0, "WLAN Hardware:  "), {2, 0, 48, 0, "Unknown "}, {2, 48, 48, 0, "(255)"},
          row(4, "  press any key ")}},
        {"WLAN hardware, module silent", 10, 2,
         [](Screens& f) {
             WLAN_Default_Vendor_Forget();
             f.console.answer(kVendorCmd, {});
         },
         {row(0, "WLAN Hardware:  "), {2, 0, 48, 0, "Unknown "}, {2, 48, 48, 0, "(0)"},
          row(4, "  press any key ")}},
        {"low battery", 11, 6, [](Screens&) { Monitor_State().u16AccuShutdwnTmr = 12; },
         {{0, 0, 96, 2, "* Battery  *"}, {1, 0, 96, 2, ""}, {2, 0, 96, 2, "Charge < 5 %"}, {3, 0, 96, 2, ""},
          {4, 0, 72, 0, "Shutdown in:"}, {4, 72, 18, 0, " 60"}, {4, 90, 6, 0, "s"}}},
        {"menu 8", 8, 1, [](Screens&) {}, {}},
        {"menu 9", 9, 1, [](Screens&) {}, {}},
    };
    for (const auto& c : cases) {
        afterInit();
        c.setup(*this);
        render(c.menu, c.state);
        expectLayout(c.layout, c.name);
        EXPECT_FALSE(Monitor_State().bForceScreenUpdate) << c.name;
    }
}

// The table keeps copies: the lists it was filled from may grow and go
// before the screen is drawn.
TEST_F(Screens, FirmwareScreenAfterTheInstrumentListsChanged) {
    std::vector<std::string> addresses = {"00", "01"};
    std::vector<std::string> versions = {"7.10", "7.11"};
    for (std::uint8_t i = 0; i < 2; ++i) vMonitorSetGData(addresses[i].c_str(), versions[i].c_str(), i);
    addresses.assign(200, std::string(40, 'x'));
    versions.clear();
    versions.shrink_to_fit();
    render(2);
    expectLayout(concat(kFirmwareHead, {row(2, "Meas. Unit(s):"), {3, 0, 17, 0, "00"}, {3, 17, 8, 0, ":"},
                                        {3, 25, 71, 0, "7.10"}}),
                 "page 0");
    Monitor_State().s8Page = 1;
    render(2);
    expectLayout({row(0, "3.1) Firmware:"), {1, 0, 17, 0, "01"}, {1, 17, 8, 0, ":"}, {1, 25, 71, 0, "7.11"}},
                 "page 1");
}

TEST_F(Screens, FirstPassLeavesTheInitialisationScreen) {
    OLED_Print(2, "Web Service", 2, 6);
    OLED_Print(0, "Initialisation..", 4, 2);
    pass();
    EXPECT_EQ(Monitor_State().u8State, 1);
    EXPECT_EQ(display.state().startLine, 63);
    EXPECT_EQ(title(), "1) Network Conf.");
    EXPECT_EQ(display.textAt(4, 0, 96), "255.255.255.0");
}

// Key 2 runs round the five menus, key 1 the other way; key 1 from the
// system menu lands on the firmware menu's last page.
TEST_F(Screens, MenuRing) {
    pass();
    std::vector<std::string> seen;
    for (int i = 0; i < 5; ++i) {
        key(KEY_2);
        seen.push_back(title());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"2) WLAN SSID", "3) Firmware:", "4) System:", "5) Supply:",
                                              "1) Network Conf."}));
    seen.clear();
    for (int i = 0; i < 5; ++i) {
        key(KEY_1);
        seen.push_back(title());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"5) Supply:", "4) System:", "3) Firmware:", "2) WLAN SSID",
                                              "1) Network Conf."}));
}

TEST_F(Screens, FirmwarePagesWith0To7Instruments) {
    struct Step {
        std::string title;
        std::vector<std::string> addresses;
        bool operator==(const Step& o) const { return title == o.title && addresses == o.addresses; }
    };
    const Step ssid{"2) WLAN SSID", {}};
    const Step system{"4) System:", {}};
    const Step page1{"3.1) Firmware:", {"01", "02", "03"}};
    const Step page2{"3.2) Firmware:", {"04", "05", "06"}};
    const struct {
        int count;
        std::vector<Step> forward;  // key 2 from the SSID menu until the system menu
        std::vector<Step> back;     // then key 1 until the SSID menu
    } cases[] = {
        {0, {{"3) Firmware:", {}}, system}, {{"3) Firmware:", {}}, ssid}},
        {1, {{"3) Firmware:", {"00"}}, system}, {{"3) Firmware:", {"00"}}, ssid}},
        {4, {{"3) Firmware:", {"00"}}, page1, system}, {page1, {"3) Firmware:", {"00"}}, ssid}},
        {7, {{"3) Firmware:", {"00"}}, page1, page2, system}, {page2, page1, {"3) Firmware:", {"00"}}, ssid}},
        // A last page with one entry: (count - 1) / 3 rounds up.
        {5, {{"3) Firmware:", {"00"}}, page1, {"3.2) Firmware:", {"04"}}, system},
         {{"3.2) Firmware:", {"04"}}, page1, {"3) Firmware:", {"00"}}, ssid}},
    };
    for (const auto& c : cases) {
        afterInit();
        instruments(c.count);
        render(1);
        std::vector<Step> forward, back;
        do {
            key(KEY_2);
            forward.push_back({title(), shownAddresses()});
        } while (Monitor_State().s8Menue != 3 && forward.size() < 10);
        do {
            key(KEY_1);
            back.push_back({title(), shownAddresses()});
        } while (Monitor_State().s8Menue != 1 && back.size() < 10);
        EXPECT_TRUE(forward == c.forward) << c.count << " instruments forward";
        EXPECT_TRUE(back == c.back) << c.count << " instruments back";
    }
}

TEST_F(Screens, KeysWithoutAnActionOnlyRedraw) {
    const struct {
        std::int8_t menu;
        std::uint16_t key;
        std::string title;
    } cases[] = {
        {1, kLong2, "2) WLAN SSID"},   {3, kLong2, "4) System:"}, {4, kLong2, "5) Supply:"},
        {0, kLongBoth, "1) Network Conf."}, {2, kLongBoth, "3) Firmware:"}, {4, kLongBoth, "5) Supply:"},
        {0, kBoth, "1) Network Conf."},
    };
    for (const auto& c : cases) {
        afterInit();
        render(c.menu);
        display.fillRam(0x55);
        key(c.key);
        EXPECT_EQ(Monitor_State().s8Menue, c.menu) << int(c.menu) << " " << c.key;
        EXPECT_EQ(Monitor_State().u8State, 1) << int(c.menu) << " " << c.key;
        EXPECT_EQ(title(), c.title) << int(c.menu) << " " << c.key;
        EXPECT_EQ(display.textAt(3, 0, 96).find('?'), std::string::npos) << "not cleared";
    }
    EXPECT_TRUE(runner->calls().empty());
}

TEST_F(Screens, DialogsOpenOverTheirMenuAndGoBack) {
    const struct {
        std::int8_t menu;
        std::uint16_t open;
        std::int8_t dialog;
        std::string dialogTitle;
        std::uint16_t leave;
        std::string menuTitle;
    } cases[] = {
        {0, kLong2, 5, "  WLAN Module   ", KEY_2, "1) Network Conf."},
        {2, kLong2, 7, "Firmware Update ", KEY_2, "3) Firmware:"},
        {3, kLongBoth, 6, "Transparent Mode", KEY_2, "4) System:"},
        {1, kLongBoth, 10, "WLAN Hardware:  ", KEY_1, "2) WLAN SSID"},
        {1, kLongBoth, 10, "WLAN Hardware:  ", KEY_2, "2) WLAN SSID"},
    };
    for (const auto& c : cases) {
        afterInit();
        render(c.menu);
        key(c.open);
        EXPECT_EQ(Monitor_State().s8Menue, c.dialog);
        EXPECT_EQ(Monitor_State().s8MenueBkp, c.menu);
        EXPECT_EQ(Monitor_State().u8State, 2);
        EXPECT_EQ(title(), rtrim(c.dialogTitle));
        pass(3);  // nothing happens without a key
        EXPECT_EQ(Monitor_State().s8Menue, c.dialog);
        key(c.leave);
        EXPECT_EQ(Monitor_State().s8Menue, c.menu) << int(c.dialog);
        EXPECT_EQ(Monitor_State().u8State, 1) << int(c.dialog);
        EXPECT_EQ(title(), c.menuTitle) << int(c.dialog);
    }
    // Only the update dialog asks the script what there is to update.
    EXPECT_EQ(runner->calls(), (std::vector<Argv>{{script, "-content_info"}}));
}

TEST_F(Screens, UpdateDialogShowsWhatTheContentQueryFound) {
    const struct {
        int status;
        std::string cpu;
        std::string units;
        std::string printed;
    } cases[] = {
        {0, "( ) CPU", "( ) Meas. Unit", ""},
        {1, "( ) CPU", "(X) Meas. Unit", ""},
        {2, "(X) CPU", "( ) Meas. Unit", ""},
        {3, "(X) CPU", "(X) Meas. Unit", ""},
        // A script that cannot start has found nothing.
        {-1, "( ) CPU", "( ) Meas. Unit", "ERROR monitor: " + script + " -content_info could not be run\n"},
    };
    for (const auto& c : cases) {
        afterInit();
        freshRunner()->script({c.status, ""});
        render(2);
        testing::internal::CaptureStdout();
        key(kLong2);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(display.textAt(1, 0, 96), c.cpu) << c.status;
        EXPECT_EQ(display.textAt(2, 0, 96), c.units) << c.status;
    }
}

TEST_F(Screens, WlanFactoryReset) {
    const struct {
        const char* name;
        bool moduleAnswers;
        Layout result;
    } cases[] = {
        {"module answers", true, {row(3, "   o.k. ready   ")}},
        // Three first-boot attempts without an answer: code 99, in full.
        {"module silent", false, {{3, 0, 72, 0, "Error: Code"}, {3, 72, 24, 0, "99"}}},
    };
    for (const auto& c : cases) {
        afterInit();
        freshRunner();
        console.setEcho(c.moduleAnswers);
        if (c.moduleAnswers) {
            interfaces.set({{"eth0", AF_INET, "192.168.1.2", "255.255.255.0"}});
            console.answer("firstboot", {"This will erase all settings and remove any installed packages."});
            console.answer("y", {"only erasing files in /overlay/upper"});
            console.answer("reboot -f", {"Please press Enter to activate this console."});
            console.answer("wget -P /tmp/ http://192.168.1.2/web/backup/factoryconfig_wiznet.tar.gz",
                           {"factoryconfig_wiznet.tar.gz 100% |*****|  2048   0:00:00 ETA"});
            console.answer("sysupgrade -r /tmp/factoryconfig_wiznet.tar.gz", {"Restoring config"});
            console.answer("grep -F \"option ssid\" /etc/config/wireless", {"\toption ssid 'Box'"});
            console.answer(kMacCmd, {"00:08:DC:12:34:56"});
            ASSERT_EQ(WLAN_Default_Vendor_Get(), WLAN_VENDORID_WIZNET);  // learnt at start-up
        } else {
            console.answer("firstboot", {});
        }
        render(0);
        key(kLong2);
        ASSERT_EQ(Monitor_State().s8Menue, 5);
        // A key pressed while the reset runs is dropped with the message.
        bool pressed = false;
        clock.setSleepHook([this, &pressed] {
            console.sync();
            if (!pressed) Key_WriteTastBuff(KEY_2);
            pressed = true;
        });
        display.clearLog();
        key(KEY_1);
        clock.setSleepHook([this] { console.sync(); });
        EXPECT_TRUE(scrollLeftOfRow4Started()) << c.name;
        EXPECT_FALSE(display.state().scrolling) << c.name;
        expectLayout(concat({row(0, "  WLAN Module   "), row(1, "Reset to Factory"), row(2, "Default Settings"),
                             row(4, "  press any key ")},
                            c.result),
                     c.name);
        EXPECT_EQ(Monitor_State().u8State, 3) << c.name;
        EXPECT_FALSE(Key_CheckTastBuff()) << c.name;
        EXPECT_EQ(runner->calls().size(), 3u) << c.name;  // the wired interface's cp, sync, restart
        pass(3);
        EXPECT_EQ(Monitor_State().u8State, 3) << c.name;
        key(KEY_1);
        EXPECT_EQ(Monitor_State().u8State, 1) << c.name;
        EXPECT_EQ(title(), "1) Network Conf.") << c.name;
    }
}

// The transparent mode and the update are refused while the start LED is
// lit, and when the expander cannot tell.
TEST_F(Screens, GuardsWhileMeasuring) {
    const struct {
        const char* name;
        std::function<void(Screens&)> condition;
        bool refused;
    } conditions[] = {
        {"idle", [](Screens&) {}, false},
        {"measuring", [](Screens&) { LED_Set(LED_START); }, true},
        {"expander unreadable", [](Screens& f) { f.expander.failReads(1); }, true},
    };
    for (const auto& c : conditions) {
        // Transparent mode, from the system menu.
        afterInit();
        render(3);
        key(kLongBoth);
        press(KEY_1);
        c.condition(*this);
        testing::internal::CaptureStdout();
        pass();
        testing::internal::GetCapturedStdout();
        auto& s = Monitor_State();
        EXPECT_EQ(s.u8State, 3) << c.name;
        if (c.refused) {
            expectLayout({row(0, "Transparent Mode"), row(2, " Error:         "), row(3, " Meas. running  "),
                          row(4, "  press any key ")},
                         std::string("transparent, ") + c.name);
            EXPECT_EQ(MonitorGetStatus(), 0u) << c.name;
            EXPECT_EQ(s.s8Menue, 3) << c.name;
            EXPECT_FALSE(display.state().scrolling) << c.name;
            LED_Clr(LED_START);
            key(KEY_1);
            EXPECT_EQ(title(), "4) System:") << c.name;
            EXPECT_EQ(s.u8State, 1) << c.name;
        } else {
            expectLayout({row(0, "Transparent Mode"), row(2, "   ACTIVATING..."), row(4, "   please wait  ")},
                         std::string("transparent, ") + c.name);
            EXPECT_EQ(MonitorGetStatus(), MONITOR_STATUS_TRANSPARENT_REQ) << c.name;
            EXPECT_TRUE(display.state().scrolling) << c.name;
        }

        // Update, from the firmware menu.
        afterInit();
        runner->script({3, ""});
        render(2);
        key(kLong2);
        press(KEY_1);
        c.condition(*this);
        testing::internal::CaptureStdout();
        pass();
        testing::internal::GetCapturedStdout();
        if (c.refused) {
            expectLayout({row(0, "Firmware Update "), {2, 0, 72, 0, "  Error: "}, {2, 72, 24, 0, "5"},
                          row(3, " Meas. running "), row(4, "  press any key ")},
                         std::string("update, ") + c.name);
            EXPECT_EQ(MonitorGetStatus(), 0u) << c.name;
            EXPECT_FALSE(s.u8UpdateActive) << c.name;
            EXPECT_EQ(s.u8State, 3) << c.name;
        } else {
            expectLayout({row(0, "Firmware Update "), row(4, "   Updating...  ")}, std::string("update, ") + c.name);
            EXPECT_EQ(MonitorGetStatus(), MONITOR_STATUS_FW_UPDATE_REQ) << c.name;
            EXPECT_TRUE(s.u8UpdateActive) << c.name;
            EXPECT_EQ(s.u8State, 2) << c.name;
        }
    }
}

TEST_F(Screens, TransparentModeRequestAndItsEnd) {
    const struct {
        const char* name;
        std::function<void(Screens&)> end;
    } cases[] = {
        {"bus task ends it", [](Screens& f) {
             MonitorSetStatus(MONITOR_STATUS_TRANSPARENT_ACTIVE);
             EXPECT_EQ(f.display.textAt(2, 0, 96), "    ACTIVATED");
             f.pass(2);  // stays
             EXPECT_EQ(f.display.textAt(2, 0, 96), "    ACTIVATED");
             MonitorDelStatus(MONITOR_STATUS_TRANSPARENT_ACTIVE);
             f.pass();
         }},
        {"both keys held", [](Screens& f) { f.key(kLongBoth); }},
    };
    for (const auto& c : cases) {
        afterInit();
        render(3);
        key(kLongBoth);
        key(KEY_1);
        ASSERT_EQ(MonitorGetStatus(), MONITOR_STATUS_TRANSPARENT_REQ);
        key(KEY_1);  // short keys do not leave the request
        key(KEY_2);
        EXPECT_EQ(display.textAt(2, 0, 96), "   ACTIVATING...") << c.name;
        EXPECT_EQ(Monitor_State().s8Menue, 6) << c.name;
        c.end(*this);
        EXPECT_EQ(MonitorGetStatus() & MONITOR_STATUS_TRANSPARENT_REQ, 0u) << c.name;
        EXPECT_EQ(Monitor_State().s8Menue, 3) << c.name;
        EXPECT_EQ(Monitor_State().u8State, 1) << c.name;
        EXPECT_EQ(title(), "4) System:") << c.name;
        EXPECT_EQ(display.textAt(2, 0, 50), "Temp.:") << c.name;
    }
}

// Update script exit status to the screen. An exit status is 0 to 255,
// so the script's 300, 400 and 500 arrive as 44, 144 and 244.
TEST_F(Screens, UpdateResultCodes) {
    const Layout blank1 = {row(1, "")};
    auto error = [](const std::string& number, const std::string& text) {
        return Layout{{2, 0, 72, 0, "  Error: "}, {2, 72, 24, 0, number}, row(3, text)};
    };
    const struct {
        int code;
        int flag;
        Layout rows;
    } cases[] = {
        {100, 0, error("1", " no USB device  ")},
        {200, 0, error("2", " no Update file ")},
        {44, 0, error("3", "invalid Checksum")},
        {300, 0, error("3", "invalid Checksum")},
        {144, 0, error("4", "invalid Update")},
        {244, 0, error("5", " Meas. running ")},
        {0, 0, {row(3, "  please reboot.")}},
        {10, 2, {row(1, " CPU update o.k "), row(3, "  please reboot.")}},
        {2, 3, {row(1, " CPU update o.k "), {2, 1, 8, 0, "2"}, {2, 9, 87, 0, "Units updated "},
                row(3, "  please reboot.")}},
        {11, 3, error("11", " unknown Error ")},
        {77, 0, error("77", " unknown Error ")},
        {255, 0, error("255", " unknown Error ")},
        // The runner's answer for a script that could not start.
        {-1, 0, error("-1", " unknown Error ")},
    };
    for (const auto& c : cases) {
        afterInit();
        freshRunner()->script({c.flag, ""});
        runner->script({c.code, ""});
        render(2);
        key(kLong2);
        key(KEY_1);
        pass(2);  // the bus task has not released the line yet
        EXPECT_EQ(runner->calls().size(), 1u) << c.code;
        MonitorSetStatus(MONITOR_STATUS_FW_UPDATE_READY);
        testing::internal::CaptureStdout();
        pass();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(runner->calls(), (std::vector<Argv>{{script, "-content_info"}, {script, "-update"}})) << c.code;
        expectLayout(concat({row(0, "Firmware Update "), row(4, "  press any key ")}, c.rows),
                     "code " + std::to_string(c.code));
        auto& s = Monitor_State();
        EXPECT_EQ(s.u8State, 3) << c.code;
        EXPECT_FALSE(s.u8UpdateActive) << c.code;
        EXPECT_FALSE(display.state().scrolling) << c.code;
        // The line stays released until a key leaves the message.
        EXPECT_NE(MonitorGetStatus() & MONITOR_STATUS_FW_UPDATE_REQ, 0u) << c.code;
        pass(2);
        EXPECT_EQ(runner->calls().size(), 2u) << c.code;
        key(KEY_2);
        EXPECT_EQ(MonitorGetStatus() & MONITOR_STATUS_FW_UPDATE_REQ, 0u) << c.code;
        EXPECT_EQ(s.s8Menue, 2) << c.code;
        EXPECT_EQ(title(), "3) Firmware:") << c.code;
    }
}

// Once confirmed, the update waits for the line with the screen as it is;
// keys do not leave it half begun, and a released line alone does not
// start an update nobody confirmed.
TEST_F(Screens, UpdateWaitsForTheLine) {
    MonitorSetStatus(MONITOR_STATUS_FW_UPDATE_READY);  // left from before
    render(2);
    key(kLong2);
    key(kBoth);  // a key without an action in the dialog
    pass(2);
    EXPECT_EQ(runner->calls(), (std::vector<Argv>{{script, "-content_info"}}));
    EXPECT_EQ(display.textAt(3, 0, 96), "     UPDATE?");
    MonitorDelStatus(MONITOR_STATUS_FW_UPDATE_READY);

    key(KEY_1);
    const auto waiting = display.screen();
    for (std::uint16_t code : std::vector<std::uint16_t>{KEY_2, KEY_1, kLongBoth}) key(code);
    pass(5);
    EXPECT_EQ(display.screen(), waiting);
    EXPECT_EQ(Monitor_State().s8Menue, 7);
    EXPECT_EQ(Monitor_State().u8State, 2);
    EXPECT_TRUE(display.state().scrolling);
    EXPECT_EQ(runner->calls().size(), 1u);
    MonitorSetStatus(MONITOR_STATUS_FW_UPDATE_READY);
    pass();
    EXPECT_EQ(runner->calls().size(), 2u);
    EXPECT_EQ(display.textAt(4, 0, 96), "  press any key");
}

TEST_F(Screens, ScreenSaverAfter7500KeyScans) {
    pass();
    std::int64_t shownFrom = -1;
    clock.setSleepHook([this, &shownFrom] {
        console.sync();
        if (shownFrom < 0 && display.state().displayOn && display.text(2, 2) == "Screen Saver")
            shownFrom = clock.nowNs();
    });
    hold(0, 7499);
    pass();
    EXPECT_EQ(Monitor_State().u8State, 1);
    EXPECT_EQ(title(), "1) Network Conf.");
    hold(0, 1);
    pass();
    const std::int64_t end = clock.nowNs();
    clock.setSleepHook([this] { console.sync(); });
    EXPECT_EQ(Monitor_State().u8State, 4);
    ASSERT_GE(shownFrom, 0);
    EXPECT_GE(end - shownFrom, 2000000000LL);
    EXPECT_EQ(display.screen(), std::vector<std::string>(5, ""));
    EXPECT_TRUE(display.state().displayOn);
    pass(3);
    EXPECT_EQ(display.screen(), std::vector<std::string>(5, ""));
    // The next key brings the menu back and does nothing else.
    key(KEY_2);
    EXPECT_EQ(Monitor_State().u8State, 1);
    EXPECT_EQ(Monitor_State().s8Menue, 0);
    EXPECT_EQ(title(), "1) Network Conf.");
}

// Low U In on the battery line: the countdown screen, keys read and
// dropped, the count drawn in place, the menu back when the supply returns.
TEST_F(Screens, LowBatteryCountdown) {
    render(4);
    MeasData[1] = {0, 900};
    sysfs.write("gpio5/value", "0\n");
    auto& s = Monitor_State();
    for (int i = 0; i < 21 && s.s8Menue != 11; ++i) pass();
    ASSERT_EQ(s.s8Menue, 11);
    EXPECT_EQ(s.u8State, 1);
    EXPECT_EQ(display.text(0, 2), "* Battery  *");
    EXPECT_EQ(display.textAt(4, 72, 18), "120");
    for (std::uint16_t code : std::vector<std::uint16_t>{KEY_1, KEY_2, kLong2, kLongBoth}) {
        key(code);
        EXPECT_EQ(s.s8Menue, 11) << code;
        EXPECT_EQ(display.text(2, 2), "Charge < 5 %") << code;
    }
    EXPECT_FALSE(Key_CheckTastBuff());
    const unsigned before = display.dataBytes();
    for (int i = 0; i < 21 && s.u16AccuShutdwnTmr == 24; ++i) pass();
    EXPECT_EQ(display.textAt(4, 72, 18), "115");
    EXPECT_LT(display.dataBytes() - before, 8u * 128u) << "the count is drawn without a clear";
    MeasData[1] = {0, 1100};
    for (int i = 0; i < 21 && s.s8Menue == 11; ++i) pass();
    EXPECT_EQ(s.s8Menue, 4);
    EXPECT_EQ(s.u8State, 1);
    EXPECT_EQ(title(), "5) Supply:");
}

// Nothing new: nothing drawn. New values of the shown menu: drawn over it.
// A key in the same pass: a clear screen for the new menu.
TEST_F(Screens, RedrawInPlaceOnlyForNewValuesOfTheShownMenu) {
    render(4);
    auto& s = Monitor_State();
    const unsigned before = display.dataBytes();
    pass(5);
    EXPECT_EQ(display.dataBytes(), before);

    OLED_Print(0, "*", 0, 90);  // a mark outside the menu's texts
    MeasData[1] = {0, 987};
    s.u16MeasCheckCnt = 20;  // the next pass runs the check
    pass();
    EXPECT_EQ(display.textAt(1, 0, 96), "U In:     9.87 V");
    EXPECT_EQ(display.textAt(0, 90, 6), "*");

    MeasData[1] = {0, 1234};
    s.u16MeasCheckCnt = 20;
    press(KEY_2);
    pass();
    expectLayout({row(0, "1) Network Conf."), row(1, "IP-Address:"), row(2, "10.0.0.5"), row(3, "Subnet-Mask:"),
                  row(4, "255.255.255.0")},
                 "key with new values");
}

}  // namespace
