#include "board/monitor.h"
#include "board/monitor_state.h"

#include "board/meas.h"

#include "Alarm.h"
#include "CommandRunner.h"
#include "FakeGpioSysfs.h"
#include "RecordingCommandRunner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Argv = std::vector<std::string>;

const Argv kShutdown = {"sudo", "shutdown", "-h", "now"};

Argv beep() { return {ZELMARK::Fieldlink::Alarm::strGetBuzzerScript(), "-variablebeep", "0.1", "3"}; }

// The battery line (GPIO 5) in sysfs, the input voltage in the measurement
// table, commands recorded; supervision as after the initialisation.
struct MonitorSupply : ::testing::Test {
    vextest::FakeGpioSysfs sysfs{5};
    std::shared_ptr<vextest::RecordingCommandRunner> runner = std::make_shared<vextest::RecordingCommandRunner>();
    MeasDataType saved = MeasData[1];

    MonitorSupply() {
        Monitor_ResetState();
        Monitor_State().u16AccuShutdwnTmr = MONITOR_NO_COUNTDOWN;
        Monitor_State().s8Menue = 3;
        TALVERON::setDefaultCommandRunner(runner);
    }
    ~MonitorSupply() override {
        TALVERON::setDefaultCommandRunner(nullptr);
        MeasData[1] = saved;
        Monitor_ResetState();
    }
    // One acting call (the 21st) with U In and the battery line; the 20
    // calls before it do nothing.
    int act(std::int32_t uIn, int battery, std::uint8_t status = 0) {
        MeasData[1] = MeasDataType{status, uIn};
        sysfs.write("gpio5/value", std::to_string(battery) + "\n");
        for (int i = 0; i < 20; ++i) EXPECT_EQ(MonitorSupplyStateCheck(), 0);
        return MonitorSupplyStateCheck();
    }
    int countOf(const Argv& argv) {
        int n = 0;
        for (const auto& call : runner->calls()) n += call == argv;
        return n;
    }
};

TEST_F(MonitorSupply, HysteresisBetween1000And1050) {
    struct Row {
        std::int32_t uIn;
        int battery;
        int result;
        int supplyState;
        int countdown;  // afterwards; 65535 none
    };
    const struct {
        const char* name;
        std::vector<Row> rows;
    } cases[] = {
        {"1020 after 1100 stays good", {{1100, 0, 0, 0, 65535}, {1020, 0, 0, 0, 65535}}},
        {"1020 after 990 stays low and counts",
         {{990, 0, 0, 1, 24}, {1020, 0, 1, 1, 23}, {1000, 0, 1, 1, 22}, {1050, 0, 1, 1, 21}}},
        {"1051 cancels", {{990, 0, 0, 1, 24}, {1051, 0, 0, 0, 65535}}},
        {"on the mains line nothing starts", {{990, 1, 0, 1, 65535}, {990, 1, 0, 1, 65535}}},
        {"mains line back cancels", {{990, 0, 0, 1, 24}, {990, 0, 1, 1, 23}, {990, 1, 0, 1, 65535}}},
    };
    for (const auto& c : cases) {
        Monitor_ResetState();
        Monitor_State().u16AccuShutdwnTmr = MONITOR_NO_COUNTDOWN;
        int i = 0;
        for (const auto& r : c.rows) {
            EXPECT_EQ(act(r.uIn, r.battery), r.result) << c.name << " row " << i;
            EXPECT_EQ(Monitor_State().u8SupplyState, r.supplyState) << c.name << " row " << i;
            EXPECT_EQ(Monitor_State().u16AccuShutdwnTmr, r.countdown) << c.name << " row " << i;
            ++i;
        }
    }
}

TEST_F(MonitorSupply, CountdownShowsTheLowBatteryScreenAndACancelReturnsTheMenu) {
    Monitor_State().u16ScreenSaveCnt = 500;
    EXPECT_EQ(act(990, 0), 0);
    EXPECT_EQ(Monitor_State().s8Menue, MONITOR_MENU_LOW_BATTERY);
    EXPECT_EQ(Monitor_State().s8MenueBkp, 3);
    EXPECT_EQ(Monitor_State().u8State, MONITOR_STATE_SUPPLY_EVENT);
    EXPECT_EQ(Monitor_State().u16ScreenSaveCnt, 0);
    EXPECT_EQ(runner->calls(), (std::vector<Argv>{beep()}));
    Monitor_State().u8State = 1;
    EXPECT_EQ(act(990, 0), 1);
    EXPECT_EQ(Monitor_State().u8State, MONITOR_STATE_SUPPLY_EVENT);
    Monitor_State().u8State = 1;
    EXPECT_EQ(act(1051, 0), 0);
    EXPECT_EQ(Monitor_State().s8Menue, 3);
    EXPECT_EQ(Monitor_State().u8State, MONITOR_STATE_SUPPLY_EVENT);
    EXPECT_EQ(runner->calls().size(), 2u);  // no beep without low supply
}

// Start, 24 steps down, then the shutdown: once, however long the supply
// stays low.
TEST_F(MonitorSupply, CountdownEndsInExactlyOneShutdown) {
    EXPECT_EQ(act(900, 0), 0);
    for (int left = 23; left >= 0; --left) {
        EXPECT_EQ(act(900, 0), 1);
        EXPECT_EQ(Monitor_State().u16AccuShutdwnTmr, left);
    }
    EXPECT_EQ(countOf(kShutdown), 0);
    EXPECT_EQ(act(900, 0), 0);
    EXPECT_EQ(countOf(kShutdown), 1);
    EXPECT_EQ(countOf(beep()), 26);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(act(900, 0), 0);
    EXPECT_EQ(countOf(kShutdown), 1);
    EXPECT_EQ(runner->calls().size(), 27u);
    EXPECT_EQ(runner->calls().back(), kShutdown);
}

// A failing shutdown command is reported, not run again.
TEST_F(MonitorSupply, FailedShutdownIsPrintedOnce) {
    runner->script({0, ""});
    for (int i = 0; i < 25; ++i) act(900, 0);
    runner->script({1, ""});
    testing::internal::CaptureStdout();
    act(900, 0);
    act(900, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR monitor: sudo shutdown -h now gave 1\n");
    EXPECT_EQ(countOf(kShutdown), 1);
}

// An invalid reading (as the measuring table starts, value 0) says
// nothing about the supply: no beep, no countdown, no shutdown.
TEST_F(MonitorSupply, InvalidReadingNeverStartsTheCountdown) {
    const struct {
        std::int32_t value;
        bool countdownBefore;
    } cases[] = {{0, false}, {500, false}, {0, true}};
    for (const auto& c : cases) {
        Monitor_ResetState();
        Monitor_State().s8Menue = 3;
        Monitor_State().u16AccuShutdwnTmr = MONITOR_NO_COUNTDOWN;
        if (c.countdownBefore) act(990, 0);
        const auto calls = runner->calls().size();
        const auto countdown = Monitor_State().u16AccuShutdwnTmr;
        for (int i = 0; i < 30; ++i) EXPECT_EQ(act(c.value, 0, MEAS_INVALID), 0);
        EXPECT_EQ(Monitor_State().u16AccuShutdwnTmr, countdown) << c.value;
        EXPECT_EQ(runner->calls().size(), calls) << c.value;
        EXPECT_EQ(Monitor_State().s8Menue, c.countdownBefore ? MONITOR_MENU_LOW_BATTERY : 3);
    }
    EXPECT_EQ(countOf(kShutdown), 0);
}

}  // namespace
