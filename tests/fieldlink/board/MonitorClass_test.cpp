#include "board/Monitor.h"

#include "board/adc_MCP3421.h"
#include "board/eventtimer.h"
#include "board/i2c.h"
#include "board/ioexp_mcp23016.h"
#include "board/led.h"
#include "board/meas.h"
#include "board/monitor.h"
#include "board/monitor_state.h"
#include "board/oled.h"

#include "ExceptionLog.h"
#include "FakeBoardClock.h"
#include "JSONObject.h"
#include "LogCapture.h"
#include "MonitorBoard.h"
#include "MonitorThreadGate.h"

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using ZELMARK::Fieldlink::Monitor;

bool bHas(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// The monitor on a board of fakes and the fake board clock, whose every
// sleep takes a little real time so that the free-running threads do not
// spin; the gate can hold the monitor thread.
struct MonitorRun : ::testing::Test {
    vextest::LogCapture log;
    vextest::FakeBoardClock clock{vextest::MonitorBoard::clockStart()};
    vextest::MonitorBoard board;
    vextest::MonitorThreadGate gate{board.bus, board.expander};
    std::unique_ptr<Monitor> monitor = std::make_unique<Monitor>();

    MonitorRun() {
        clock.setSleepHook([this] {
            board.console.sync();
            gate.onSleep();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
    }
    ~MonitorRun() override {
        gate.open();
        monitor.reset();
        clock.setSleepHook(nullptr);
    }
    void start(const std::string& version = "1.2.3") {
        ASSERT_TRUE(monitor->bInit(version));
        EXPECT_EQ(monitor->GetHardwareRevision(), "R5");
    }
};

TEST_F(MonitorRun, VersionIsKeptUpToItsFirstBlankAndEachInitStartsOver) {
    const struct {
        const char* given;
        const char* kept;
    } cases[] = {
        {"1.2.3 build 7", "1.2.3"},
        {"1.2.3", "1.2.3"},
        {"V2  x", "V2"},
    };
    for (const auto& c : cases) {
        start(c.given);
        EXPECT_STREQ(pcMonitorGetVersion(), c.kept) << c.given;
        monitor->vStop();
    }
}

TEST_F(MonitorRun, StartLogsTheThreadsAndEveryInitStepWithItsErrorText) {
    board.bus.detach(ADC_ADDRESS);
    start();
    const auto lines = log.lines();
    EXPECT_TRUE(bHas(lines, "Monitor: Start monitor thread!"));
    EXPECT_TRUE(bHas(lines, "Monitor: Start key thread!"));
    EXPECT_EQ(log.matching("Monitor: MonitorThread started ThreadID: 0x").size(), 1u);
    EXPECT_EQ(log.matching("Monitor: MonitorReadKeysThread started ThreadID: 0x").size(), 1u);
    EXPECT_TRUE(bHas(lines, "Monitor: ERROR: adc init! step 1"));
    for (int step : {2, 3, 10, 12, 0}) EXPECT_TRUE(bHas(lines, "Monitor: MonitorInit step " + std::to_string(step) + "!")) << step;
    EXPECT_FALSE(bHas(lines, "Monitor: MonitorInit step 1!"));
}

TEST_F(MonitorRun, OnlyTheBusTasksBitsAreSetClearedAndAnswered) {
    start();
    std::atomic<std::uint32_t>& word = Monitor_State().StatusFlags;
    for (int n = 0; n < 6; ++n) {
        const auto status = static_cast<Monitor::MON_STATUS>(n);
        word = 1u << n;
        EXPECT_EQ(monitor->bGetStatus(status), n == 0 || n == 2 || n == 4) << n;
        EXPECT_EQ(monitor->u32GetStatus(), 1u << n);
        word = 0;
        monitor->vSetStatus(status);
        const bool acts = n == 1 || n == 3 || n == 4 || n == 5;
        EXPECT_EQ(monitor->u32GetStatus(), acts ? 1u << n : 0u) << n;
        word = 0x3F;
        monitor->vDelStatus(status);
        EXPECT_EQ(monitor->u32GetStatus(), acts ? 0x3F & ~(1u << n) : 0x3Fu) << n;
    }
    word = 0xFFFFFFFF;
    EXPECT_FALSE(monitor->bGetStatus(static_cast<Monitor::MON_STATUS>(6)));

    // With the side effects of the core: the ack clears "SSID changed",
    // transparent mode active shows its screen.
    word = MONITOR_STATUS_SSID_CHANGED;
    monitor->vSetStatus(Monitor::MON_STAT_SSID_ACK);
    EXPECT_FALSE(monitor->bGetStatus(Monitor::MON_STAT_SSID_CHANGED));
    monitor->vSetStatus(Monitor::MON_STAT_TRANSPARENT_ACTIVE);
    EXPECT_EQ(board.display.text(0), "Transparent Mode");
}

// The supply-data timer counts display passes: due after more than 100
// since it last answered true, and then counting from 0 again.
TEST_F(MonitorRun, SupplyDataIsDueAfter101DisplayPasses) {
    start();
    gate.shut();
    ASSERT_TRUE(gate.awaitHeld());
    // Passes made before the gate shut: run on until the timer restarts.
    int passes = 0;
    while (!monitor->bCheckData(Monitor::MON_TMR_SV_DATA) && passes++ < 200) ASSERT_TRUE(gate.let(1));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(gate.let(100));
        EXPECT_FALSE(monitor->bCheckData(Monitor::MON_TMR_SV_DATA)) << round;
        ASSERT_TRUE(gate.let(1));
        EXPECT_FALSE(monitor->bCheckData(static_cast<Monitor::MON_TIMERS>(1))) << round;  // no other timer
        EXPECT_TRUE(monitor->bCheckData(Monitor::MON_TMR_SV_DATA)) << round;
        EXPECT_FALSE(monitor->bCheckData(Monitor::MON_TMR_SV_DATA)) << round;
    }
    // Asked while the passes run freely (each pass advances the timer).
    gate.open();
    int due = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (due < 2 && std::chrono::steady_clock::now() < deadline) {
        due += monitor->bCheckData(Monitor::MON_TMR_SV_DATA);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_EQ(due, 2);
}

// The bus thread switches the start LED as soon as it has the revision; the
// monitor thread's own LED initialisation must not switch it off again. The
// monitor thread's writes that turn both LEDs off are made slow, so one that
// came after the revision would land after the bus thread's.
vextest::FakeI2cBus* slowBus = nullptr;
std::thread::id busThread;

int slowOpen(const char* path, int flags) { return slowBus->open(path, flags); }
int slowClose(int fd) { return slowBus->close(fd); }
ssize_t slowRead(int fd, void* buffer, size_t n) { return slowBus->read(fd, buffer, n); }
ssize_t slowWrite(int fd, const void* buffer, size_t n) {
    return slowBus->write(fd, buffer, n);
}
bool bLedsOffWrite(unsigned long request, void* arg) {
    if (request != I2C_RDWR) return false;
    const auto* transaction = static_cast<const i2c_rdwr_ioctl_data*>(arg);
    const i2c_msg& m = transaction->msgs[0];
    return m.addr == IOEXP_ADDRESS && (m.flags & I2C_M_RD) == 0 && m.len == 3 && m.buf[0] == IOEXP_REG_GP0 &&
           (m.buf[2] & (LED_START | LED_ERROR)) == (LED_START | LED_ERROR);
}
int slowIoctl(int fd, unsigned long request, void* arg) {
    if (std::this_thread::get_id() != busThread && bLedsOffWrite(request, arg))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return slowBus->ioctl(fd, request, arg);
}
const I2C_Bus slowTable = {slowOpen, slowClose, slowIoctl, slowRead, slowWrite};

TEST_F(MonitorRun, StartLedSwitchedAsSoonAsTheRevisionIsKnownStaysOn) {
    slowBus = &board.bus;
    busThread = std::this_thread::get_id();
    I2C_SetBus(&slowTable);  // until the fake bus goes
    start();
    monitor->vSetStartLed(true);
    monitor->vStop();
    EXPECT_EQ(board.expander.gp1Latch() & LED_START, 0) << "the start LED is lit while low";
}

TEST_F(MonitorRun, InstrumentListFromGThenRtaAtMost100) {
    const auto document = [](int g, int rta) {
        Json::Value root;
        for (int i = 0; i < g; ++i) {
            root["DATA"]["G"][i]["ADR"] = (i < 10 ? "0" : "") + std::to_string(i);
            root["DATA"]["G"][i]["V"]["VAL"] = "7." + std::to_string(i);
        }
        for (int i = 0; i < rta; ++i) {
            root["DATA"]["RTA"][i]["ADR"] = std::to_string(80 + i);
            root["DATA"]["RTA"][i]["V"]["VAL"] = 3 + i;  // a number is taken as its text
        }
        return TALVERON::JSON::JSONObject(root);
    };
    auto master = document(2, 1);
    monitor->vUpdateData(&master, Monitor::MON_UPD_G);
    ASSERT_EQ(u8MonitorGetGCount(), 3);
    const char* expected[3][2] = {{"00", "7.0"}, {"01", "7.1"}, {"80", "3"}};
    for (std::uint8_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(pcMonitorGetGAddress(i), expected[i][0]);
        EXPECT_STREQ(pcMonitorGetGVersion(i), expected[i][1]);
    }
    EXPECT_TRUE(log.contains("Monitor: MON_UPD_G"));

    auto many = document(90, 30);
    monitor->vUpdateData(&many, Monitor::MON_UPD_G);
    EXPECT_EQ(u8MonitorGetGCount(), 100);
    EXPECT_STREQ(pcMonitorGetGAddress(89), "89");
    EXPECT_STREQ(pcMonitorGetGAddress(90), "80");
    EXPECT_STREQ(pcMonitorGetGVersion(99), "12");

    // Another update value, or a node that is no text, leaves the list.
    auto none = document(0, 0);
    monitor->vUpdateData(&none, static_cast<Monitor::MON_UPDATE>(2));
    EXPECT_EQ(u8MonitorGetGCount(), 100);
    auto bad = document(1, 0);
    bad.getRootValue()["DATA"]["G"][0]["V"]["VAL"] = Json::Value(Json::objectValue);
    EXPECT_THROW(monitor->vUpdateData(&bad, Monitor::MON_UPD_G), TALVERON::ExceptionLog);
    EXPECT_EQ(u8MonitorGetGCount(), 100);
    monitor->vUpdateData(&none, Monitor::MON_UPD_G);
    EXPECT_EQ(u8MonitorGetGCount(), 0);
}

// After the initialisation, as the bus thread finds the board: supply
// values, SSID, DHCP switch and LEDs.
struct MonitorAfterInit : MonitorRun {
    MonitorAfterInit() {
        testing::internal::CaptureStdout();
        const char* error = nullptr;
        for (int next = s16MonitorInit("1.2.3", &error); next != 0;) next = s16MonitorInit(nullptr, &error);
        testing::internal::GetCapturedStdout();
    }
};

TEST_F(MonitorAfterInit, SupplyValuesByCode) {
    for (int tick = 0; tick < 181; ++tick) {
        EventTimer_CheckTimers();
        clock.advanceMs(100);
    }
    const struct {
        const char* code;
        int status;
        long value;
    } cases[] = {
        {"UI", 0, 801}, {"UW", 0, 452}, {"UU", 0, 497}, {"UC", 0, 591}, {"T", 0, 1000},
        {"Tx", 0, 1000}, {"II", 128, 0}, {"IO", 128, 0}, {"UX", 128, 0},
    };
    for (const auto& c : cases) {
        long value = 77;
        EXPECT_EQ(monitor->u8MonitorGetSVData(c.code, &value), c.status) << c.code;
        EXPECT_EQ(value, c.value) << c.code;
    }
}

TEST_F(MonitorAfterInit, SsidDhcpSwitchAndLeds) {
    std::string ssid;
    monitor->vGetSSID(ssid);
    EXPECT_EQ(ssid, "Box");
    Monitor_StoreSSID(std::string(39, 's').c_str());
    monitor->vGetSSID(ssid);
    EXPECT_EQ(ssid, std::string(39, 's'));

    const struct {
        bool on;
        std::string ignore;  // the module's answer to the query after the switch
        bool result;
    } dhcp[] = {{true, "0", true}, {true, "1", false}, {false, "1", true}};
    board.console.setEcho(true);
    for (const auto& c : dhcp) {
        board.console.answer(vextest::MonitorBoard::kDhcpCmd, {c.ignore});
        EXPECT_EQ(monitor->bSetDHCPStatus(c.on), c.result) << c.on << c.ignore;
    }

    // Lit while low.
    monitor->vSetStartLed(true);
    EXPECT_EQ(board.expander.gp1Latch() & (LED_START | LED_ERROR), LED_ERROR);
    monitor->vSetErrorLed(true);
    EXPECT_EQ(board.expander.gp1Latch() & (LED_START | LED_ERROR), 0);
    monitor->vSetStartLed(false);
    EXPECT_EQ(board.expander.gp1Latch() & (LED_START | LED_ERROR), LED_START);
    monitor->vSetErrorLed(false);
    EXPECT_EQ(board.expander.gp1Latch() & (LED_START | LED_ERROR), LED_START | LED_ERROR);

    monitor->vMLog("text", 3);
    EXPECT_TRUE(log.contains("Monitor: text"));
}

// Sanitizers reserve more address space than any limit would leave.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
std::size_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// No room for a thread's stack: bInit answers false with its log line, and
// the bus thread is not left waiting for a revision. 0 when so.
int startWithoutRoom() {
    vextest::LogCapture log;
    Monitor monitor;
    struct rlimit limit = {addressSpaceInUse() + (1u << 20), RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
    const bool started = monitor.bInit("1.2.3");
    limit.rlim_cur = RLIM_INFINITY;
    setrlimit(RLIMIT_AS, &limit);
    const bool logged = log.contains("Monitor: Could not start monitorthread!");
    std::string revision = "none";
    boost::thread bus([&] {
        try {
            revision = monitor.GetHardwareRevision();
        } catch (const boost::thread_interrupted&) {
        }
    });
    if (!bus.try_join_for(boost::chrono::seconds(2))) {
        bus.interrupt();
        bus.join();
    }
    return !started && logged && revision == "R255" ? 0 : 1;
}

TEST(MonitorStartFailure, NoRoomForAThreadGivesFalseAndR255) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(startWithoutRoom()), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
