#include "board/Monitor.h"

#include "FakeBoardClock.h"
#include "LogCapture.h"
#include "MonitorBoard.h"
#include "MonitorThreadGate.h"

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using ZELMARK::Fieldlink::Monitor;
using Clock = std::chrono::steady_clock;

const char kStopLine[] = "Monitor: ~Monitor() - Stop Threads.";
const char kMonitorClosed[] = "Monitor: Monitorthread closed!";
const char kKeysClosed[] = "Monitor: Keythread closed!";
const char kMonitorJoinFailed[] = "Monitor: ~Monitor() - joining monitorthread failed.";
const char kKeysJoinFailed[] = "Monitor: ~Monitor() - joining keythread failed.";

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Polls `done` in real time for at most `seconds`.
template <typename Done>
bool bWithin(int seconds, Done done) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// On the fake board clock; each of its sleeps takes `paceUs` of real time,
// as the real waits would, and the gate can hold the monitor thread.
struct MonitorStop : ::testing::Test {
    vextest::LogCapture log;
    vextest::FakeBoardClock clock{vextest::MonitorBoard::clockStart()};
    vextest::MonitorBoard board;
    vextest::MonitorThreadGate gate{board.bus, board.expander};
    std::atomic<int> paceUs{200};
    std::unique_ptr<Monitor> monitor = std::make_unique<Monitor>();

    MonitorStop() {
        clock.setSleepHook([this] {
            board.console.sync();
            gate.onSleep();
            std::this_thread::sleep_for(std::chrono::microseconds(paceUs.load()));
        });
    }
    ~MonitorStop() override {
        gate.open();
        monitor.reset();
        clock.setSleepHook(nullptr);
    }
    long long stopMs() {
        const auto start = Clock::now();
        monitor->vStop();
        return msSince(start);
    }
    void expectBothEndedInTime() {
        EXPECT_TRUE(log.contains(kMonitorClosed));
        EXPECT_TRUE(log.contains(kKeysClosed));
        EXPECT_FALSE(log.contains(kMonitorJoinFailed));
        EXPECT_FALSE(log.contains(kKeysJoinFailed));
    }
};

TEST_F(MonitorStop, StartAndStopEachThreadWithinTwoSeconds) {
    ASSERT_TRUE(monitor->bInit("1.2.3"));
    EXPECT_EQ(monitor->GetHardwareRevision(), "R5");
    log.mark();
    EXPECT_LT(stopMs(), 2000);
    expectBothEndedInTime();
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), kStopLine);
}

// The bus task stops the monitor; later stops and the destructor find it
// stopped and do nothing (no second fade, no second stop).
TEST_F(MonitorStop, StopOnceThenLaterStopsAndTheDestructorDoNothing) {
    ASSERT_TRUE(monitor->bInit("1.2.3"));
    EXPECT_EQ(monitor->GetHardwareRevision(), "R5");
    monitor->vStop();
    EXPECT_EQ(log.matching(kStopLine).size(), 1u);
    EXPECT_FALSE(board.display.state().displayOn);
    const auto commands = board.display.commands().size();
    const auto writes = board.bus.messages().size();
    monitor->vStop();
    monitor.reset();
    EXPECT_EQ(log.matching(kStopLine).size(), 1u);
    EXPECT_EQ(board.display.commands().size(), commands);
    EXPECT_EQ(board.bus.messages().size(), writes);
}

// The fade-out comes after the threads have ended: while the monitor thread
// is held half-way through the display's initialisation the stop sends the
// display nothing, and what the thread drew is faded and cleared after.
TEST_F(MonitorStop, FadeOutAfterTheThreadsHaveEnded) {
    gate.shut();
    ASSERT_TRUE(monitor->bInit("1.2.3"));
    ASSERT_TRUE(gate.awaitHeld());
    board.display.clearLog();
    auto stopping = std::async(std::launch::async, [this] { monitor->vStop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto duringDraw = board.display.commands();
    EXPECT_EQ(std::count(duringDraw.begin(), duringDraw.end(), 0x81), 0) << "contrast changed while drawing";
    gate.open();
    ASSERT_EQ(stopping.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    const auto state = board.display.state();
    EXPECT_FALSE(state.displayOn);
    EXPECT_EQ(state.contrast, 0);
    EXPECT_EQ(board.display.screen(), std::vector<std::string>(5, ""));
    expectBothEndedInTime();
}

// The monitor thread ends before it knows the board revision: the bus
// thread waiting for it gets "R255".
TEST_F(MonitorStop, BusThreadGetsR255WhenTheMonitorThreadEndsFirst) {
    gate.shut();
    ASSERT_TRUE(monitor->bInit("1.2.3"));
    ASSERT_TRUE(gate.awaitHeld());
    std::promise<std::string> revision;
    auto answer = revision.get_future();
    boost::thread bus([&] {
        try {
            revision.set_value(monitor->GetHardwareRevision());
        } catch (const boost::thread_interrupted&) {
            revision.set_value("none");
        }
    });
    auto stopping = std::async(std::launch::async, [this] { monitor->vStop(); });
    gate.open();
    const bool answered = answer.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    bus.interrupt();
    bus.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer.get(), "R255");
    stopping.get();
}

// A WLAN query waits up to 10 s for the module; a stop ends it at once.
TEST_F(MonitorStop, StopWhileAWlanQueryWaits) {
    board.console.answer(vextest::MonitorBoard::kSsidCmd, {});
    paceUs = 5000;  // a 10-ms poll of the query takes 5 ms: 5 s for the query
    ASSERT_TRUE(monitor->bInit("1.2.3"));
    ASSERT_TRUE(bWithin(10, [this] {
        const auto sent = board.console.commands();
        return std::find(sent.begin(), sent.end(), vextest::MonitorBoard::kSsidCmd) != sent.end();
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    log.mark();
    EXPECT_LT(stopMs(), 2000);
    expectBothEndedInTime();
    EXPECT_FALSE(log.contains("MonitorInit step 12!"));
}

// A thread that does not end within its 2 s is logged, and the stop waits
// on for it: the monitor is never destroyed under a running thread.
TEST_F(MonitorStop, AThreadOverItsTwoSecondsIsLoggedAndStillWaitedFor) {
    ASSERT_TRUE(monitor->bInit("1.2.3"));
    EXPECT_EQ(monitor->GetHardwareRevision(), "R5");
    gate.shut();
    ASSERT_TRUE(gate.awaitHeld());
    auto stopping = std::async(std::launch::async, [this] { monitor->vStop(); });
    ASSERT_TRUE(bWithin(4, [this] { return log.contains(kMonitorJoinFailed); }));
    EXPECT_EQ(stopping.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_FALSE(log.contains(kMonitorClosed));
    gate.open();
    ASSERT_EQ(stopping.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_TRUE(log.contains(kMonitorClosed));
    EXPECT_TRUE(log.contains(kKeysClosed));
    EXPECT_FALSE(log.contains(kKeysJoinFailed));
}

// On the real clock: the initialisation's 5-s wait for the network (step
// 9) ends at once on a stop.
struct MonitorStopRealClock : ::testing::Test {
    vextest::LogCapture log;
    vextest::MonitorBoard board;
    std::unique_ptr<Monitor> monitor = std::make_unique<Monitor>();
};

TEST_F(MonitorStopRealClock, StopWhileTheInitWalkWaits) {
    ASSERT_TRUE(monitor->bInit("1.2.3"));
    ASSERT_TRUE(bWithin(10, [this] { return log.contains("Monitor: MonitorInit step 9!"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    log.mark();
    const auto start = Clock::now();
    monitor->vStop();
    EXPECT_LT(msSince(start), 2000);
    EXPECT_TRUE(log.contains(kMonitorClosed));
    EXPECT_TRUE(log.contains(kKeysClosed));
    EXPECT_FALSE(log.contains(kMonitorJoinFailed));
    EXPECT_FALSE(log.contains("MonitorInit step 11!"));
}

}  // namespace
