#include "board/monitor.h"
#include "board/monitor_state.h"

#include "board/adc_MCP3421.h"
#include "board/cpu_load.h"
#include "board/eventtimer.h"
#include "board/i2c.h"
#include "board/ioexp_mcp23016.h"
#include "board/meas.h"
#include "board/oled.h"
#include "board/temp_sense.h"
#include "board/wlan_default.h"

#include "FakeGpioSysfs.h"
#include "FakeI2cBus.h"
#include "FakeInterfaces.h"
#include "FakeMcp23016.h"
#include "FakeMcp3421.h"
#include "FakeSsd1306.h"
#include "TempDir.h"
#include "WlanFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

const std::string kVendorCmd = "grep -F \"machine\" /proc/cpuinfo";
const std::string kSsidCmd = "grep -F \"option ssid\" /etc/config/wireless";
const std::string kDhcpCmd = "uci get dhcp.lan.ignore";

struct Step {
    int next;
    std::string error;
    bool operator==(const Step& o) const { return next == o.next && error == o.error; }
};

std::ostream& operator<<(std::ostream& out, const Step& s) { return out << "{" << s.next << ", \"" << s.error << "\"}"; }

using Walk = std::vector<Step>;

// The walk with every device present.
Walk goodWalk() {
    Walk walk;
    for (int next = 1; next <= 12; ++next) walk.push_back({next, ""});
    walk.push_back({0, ""});
    return walk;
}

// A whole board of fakes: expander, display and ADC on I2C bus 1, the
// multiplexer and battery lines in sysfs, temperature, CPU counters and
// fast-GPIO files, eth0, and the WLAN console.
struct MonitorInit : vextest::WlanFixture {
    vextest::FakeI2cBus bus;
    vextest::FakeMcp23016 expander;
    vextest::FakeSsd1306 display;
    vextest::FakeGpioSysfs sysfs{5, 17, 19, 20};
    vextest::FakeMcp3421 adc{sysfs.root()};
    vextest::FakeInterfaces interfaces;
    vextest::TempDir dir;
    std::string temp = dir.file("cpu_temp");
    std::string stat = dir.file("stat");
    std::string fastGpio = dir.file("fast_gpio");

    MonitorInit() {
        Monitor_ResetState();
        bus.attach(IOEXP_ADDRESS, expander);
        bus.attach(OLED_ADDRESS, display);
        bus.attach(ADC_ADDRESS, adc);
        const std::uint32_t codes[8] = {1000, 0x10000, 100000, 0, 32768, 110000, 0x1FF00, 500};
        for (int input = 0; input < 8; ++input) adc.setCode(input, codes[input]);
        vextest::writeFile(temp, "\x2A");
        vextest::writeFile(stat, "cpu  10 0 10 80 0 0 0 0 0 0\n");
        const std::uint32_t revision = 0xFFFFFFFA;  // revision 5
        vextest::writeFile(fastGpio, std::string(reinterpret_cast<const char*>(&revision), 4));
        TempSense_SetDevice(temp.c_str());
        Cpu_SetStatPath(stat.c_str());
        Monitor_SetFastGpioDevice(fastGpio.c_str());
        interfaces.set({{"eth0", AF_INET, "192.168.1.2", "255.255.255.0"}});
        console.answer(kVendorCmd, {"machine : WIZnet"});
        console.answer(kSsidCmd, {"\toption ssid 'Box'"});
        console.answer(kDhcpCmd, {"1"});
    }
    ~MonitorInit() override {
        Monitor_ResetState();
        TempSenseClose();
        TempSense_SetDevice(nullptr);
        Cpu_SetStatPath(nullptr);
        Monitor_SetFastGpioDevice(nullptr);
        I2C_BusActivSet(0);
        I2C_Close();
    }

    // Runs the initialisation as the monitor thread does, at most 100 calls.
    Walk walk(const char* version = "1.2.3") {
        Walk steps;
        const char* error = nullptr;
        int next = s16MonitorInit(version, &error);
        for (;;) {
            steps.push_back({next, error ? error : ""});
            if (next == 0 || steps.size() >= 100) return steps;
            next = s16MonitorInit(nullptr, &error);
        }
    }
    Walk quietWalk() {
        testing::internal::CaptureStdout();
        Walk steps = walk();
        testing::internal::GetCapturedStdout();
        return steps;
    }
};

TEST_F(MonitorInit, WalkWithEveryDevicePresent) {
    const auto start = clock.nowNs();
    EXPECT_EQ(quietWalk(), goodWalk());
    EXPECT_GE(clock.nowNs() - start, 5000000000LL);  // the wait for a present address
    EXPECT_LT(clock.nowNs() - start, 6000000000LL);

    EXPECT_EQ(u8MonitorGetHwRevision(), 5);
    EXPECT_STREQ(pcMonitorGetVersion(), "1.2.3");
    EXPECT_EQ(MonitorGetStatus(), MONITOR_STATUS_SSID_CHANGED);
    char ssid[MONITOR_SSID_SIZE];
    u8MonitorGetSSID(ssid);
    EXPECT_STREQ(ssid, "Box");
    EXPECT_EQ(s32MonitorGetDHCPStatus(), 0);  // "ignore" is 1: the server is off
    const auto& s = Monitor_State();
    EXPECT_EQ(s.u8Vendor, WLAN_VENDORID_WIZNET);
    EXPECT_EQ(s.u8TempSensor, 42);
    EXPECT_STREQ(s.pIPStr, "192.168.1.2");
    EXPECT_EQ(s.u16AccuShutdwnTmr, MONITOR_NO_COUNTDOWN);
    EXPECT_EQ(s.u8State, 0);
    EXPECT_EQ(s.s8Menue, 0);
    EXPECT_EQ(display.text(2, 2), "Web Service");
    // 16 characters from column 2: the last dot is cut at the display's edge.
    EXPECT_EQ(display.text(4, 0).substr(0, 15), "Initialisation.");
    EXPECT_EQ(display.state().startLine, 4);
    EXPECT_EQ(expander.direction(0), 0xFF);
    EXPECT_EQ(expander.direction(1), 0x31);
    EXPECT_EQ(sysfs.bytes("gpio17/direction"), std::string("out\0", 4));
}

TEST_F(MonitorInit, MissingDevicesGiveTheirErrorTextsAndTheWalkGoesOn) {
    const struct {
        const char* name;
        std::function<void(MonitorInit&)> remove;
        std::function<void(Walk&)> expect;
    } cases[] = {
        {"ADC", [](MonitorInit& f) { f.bus.detach(ADC_ADDRESS); },
         [](Walk& w) { w[0].error = "ERROR: adc init!"; }},
        {"multiplexer line", [](MonitorInit& f) { f.sysfs.remove(19); },
         [](Walk& w) { w[1].error = "ERROR: meas init!"; }},
        {"CPU counters", [](MonitorInit& f) { std::remove(f.stat.c_str()); },
         [](Walk& w) { w[2].error = "ERROR: cpu load init!"; }},
        {"temperature device", [](MonitorInit& f) { std::remove(f.temp.c_str()); },
         [](Walk& w) {
             w[6] = {8, "monitor: error TempSenseInit!"};  // step 7 skipped
             w.erase(w.begin() + 7);
         }},
        {"temperature unreadable", [](MonitorInit& f) { vextest::writeFile(f.temp, ""); },
         [](Walk& w) { w[7].error = "cpu_temp could not be read!"; }},
        {"WLAN module silent", [](MonitorInit& f) { f.console.answer(kSsidCmd, {}); },
         [](Walk& w) { w[10].error = "SSID_Get failed"; }},
        {"WLAN vendor unknown",
         [](MonitorInit& f) {
             f.console.answer(kVendorCmd, {"machine : Other"});
         },
         [](Walk& w) { w[11].error = "WLAN_VENDORID_UNKNOWN"; }},
        // Neither a missing display nor a missing revision device is an
        // init error.
        {"display", [](MonitorInit& f) { f.bus.detach(OLED_ADDRESS); }, [](Walk&) {}},
        {"fast gpio", [](MonitorInit& f) { std::remove(f.fastGpio.c_str()); }, [](Walk&) {}},
    };
    for (const auto& c : cases) {
        MonitorInit& f = *this;
        c.remove(f);
        Walk expected = goodWalk();
        c.expect(expected);
        EXPECT_EQ(quietWalk(), expected) << c.name;
        // Put the device back for the next case.
        bus.attach(ADC_ADDRESS, adc);
        bus.attach(OLED_ADDRESS, display);
        sysfs.add(19);
        vextest::writeFile(stat, "cpu  10 0 10 80 0 0 0 0 0 0\n");
        vextest::writeFile(temp, "\x2A");
        TempSenseClose();
        const std::uint32_t revision = 0xFFFFFFFA;
        vextest::writeFile(fastGpio, std::string(reinterpret_cast<const char*>(&revision), 4));
        console.answer(kSsidCmd, {"\toption ssid 'Box'"});
        console.answer(kVendorCmd, {"machine : WIZnet"});
        WLAN_Default_Vendor_Forget();
    }
}

TEST_F(MonitorInit, MissingRevisionDeviceGives255) {
    std::remove(fastGpio.c_str());
    testing::internal::CaptureStdout();
    walk();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(u8MonitorGetHwRevision(), 255);
    EXPECT_NE(out.find("Error open " + fastGpio + "\n"), std::string::npos);
}

// Sixteen waits of 2 s for an address, then on without the 5-s wait.
TEST_F(MonitorInit, NoWiredAddressWaitsSixteenTimesThenGivesUp) {
    const struct {
        const char* name;
        std::vector<vextest::FakeInterfaces::Entry> interfaces;
    } cases[] = {
        {"no interface", {}},
        {"eth0 without IPv4", {{"lo", AF_INET, "127.0.0.1", "255.0.0.0"}}},  // -1
    };
    for (const auto& c : cases) {
        interfaces.set(c.interfaces);
        Walk expected = goodWalk();
        Walk waits(15, Step{8, "Wait for IP"});
        expected[8] = {9, "monitor: error NET_IPAddr_Get!"};
        expected.insert(expected.begin() + 8, waits.begin(), waits.end());
        const auto start = clock.nowNs();
        EXPECT_EQ(quietWalk(), expected) << c.name;
        const auto waited = clock.nowNs() - start;
        EXPECT_GE(waited, 32000000000LL) << c.name;
        EXPECT_LT(waited, 33000000000LL) << c.name;  // no 5-s wait at step 9
        WLAN_Default_Vendor_Forget();
    }
}

TEST_F(MonitorInit, AVersionTextStartsOverAndAnUnknownStepEndsTheWalk) {
    testing::internal::CaptureStdout();
    const char* error = nullptr;
    EXPECT_EQ(s16MonitorInit("first", &error), 1);
    EXPECT_EQ(s16MonitorInit(nullptr, &error), 2);
    EXPECT_EQ(s16MonitorInit(nullptr, &error), 3);
    EXPECT_EQ(s16MonitorInit("second", &error), 1);
    EXPECT_EQ(error, nullptr);
    EXPECT_STREQ(pcMonitorGetVersion(), "second");
    Monitor_State().initstate = 13;
    EXPECT_EQ(s16MonitorInit(nullptr, &error), 0);
    EXPECT_STREQ(error, "fatal MonitorInit-Error!");
    testing::internal::GetCapturedStdout();
}

// The measuring cycle registered at step 1 publishes each result for the
// bus thread's codes.
TEST_F(MonitorInit, MeasuringCyclePublishesTheBoardMeasurements) {
    ASSERT_EQ(quietWalk(), goodWalk());
    for (int tick = 0; tick < 181; ++tick) {
        EventTimer_CheckTimers();
        clock.advanceMs(100);
    }
    const struct {
        const char* code;
        int status;
        int value;
    } cases[] = {
        {"UI", 0, 801}, {"UW", 0, 452}, {"UU", 0, 497}, {"UC", 0, 591}, {"T", 0, 1000}, {"Tx", 0, 1000},
        {"UX", 128, 0}, {"U", 128, 0},  {"II", 128, 0}, {"IO", 128, 0}, {"", 128, 0},
    };
    for (const auto& c : cases) {
        std::int32_t value = 77;
        EXPECT_EQ(u8MonitorGetMeasData(c.code, &value), c.status) << c.code;
        EXPECT_EQ(value, c.value) << c.code;
    }
}

}  // namespace
