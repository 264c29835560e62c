#include "Alarm.h"
#include "Logger.h"
#include "RecordingCommandRunner.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using ZELMARK::Fieldlink::Alarm;

namespace {

struct Pos {
    std::uint8_t m_, m;
};

TEST(Alarm, PollSequenceDecidesWhenToSound) {
    Alarm alarm;
    const struct {
        std::vector<Pos> alarms;
        bool sounds;
    } polls[] = {
        {{{1, 0}, {2, 3}}, true},   // new alarms
        {{{1, 0}, {2, 3}}, false},  // the same set
        {{{2, 3}}, true},           // fewer, but a different non-empty set
        {{}, false},                // all gone: silent
        {{{2, 3}}, true},           // back again
        {{{2, 3}, {2, 3}}, true},   // a duplicate counts twice
    };
    int n = 0;
    for (const auto& poll : polls) {
        alarm.vReset(4);
        for (const Pos& p : poll.alarms) alarm.vSet(4, p.m_, p.m);
        EXPECT_EQ(alarm.bCheck(4), poll.sounds) << "poll " << ++n;
    }
}

TEST(Alarm, DevicesAreIndependent) {
    Alarm alarm;
    alarm.vSet(1, 0, 0);
    EXPECT_TRUE(alarm.bCheck(1));
    alarm.vReset(1);
    alarm.vSet(1, 0, 0);
    alarm.vSet(2, 0, 0);
    EXPECT_FALSE(alarm.bCheck(1));
    EXPECT_TRUE(alarm.bCheck(2));
}

struct BuzzerFixture : ::testing::Test {
    std::shared_ptr<vextest::RecordingCommandRunner> runner = std::make_shared<vextest::RecordingCommandRunner>();
    BuzzerFixture() {
        TALVERON::setDefaultCommandRunner(runner);
        Alarm::vSetBuzzerScript("/opt/test/beep.sh");
    }
    ~BuzzerFixture() override {
        TALVERON::setDefaultCommandRunner(nullptr);
        Alarm::vSetBuzzerScript("/root/gpio_piezo_buzzer_beep.sh");
    }
    // Waits until the runner saw `n` calls (or a second passed).
    void waitForCalls(std::size_t n) {
        for (int i = 0; i < 100 && runner->calls().size() < n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

TEST_F(BuzzerFixture, TwoRequestsBeforeTheThreadWakesGiveOneRun) {
    Alarm alarm;
    alarm.vBuzzer(3);  // no previous check: nothing
    alarm.vSet(3, 1, 2);
    ASSERT_TRUE(alarm.bCheck(3));
    alarm.vBuzzer(3);
    alarm.vBuzzer(3);
    waitForCalls(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto calls = runner->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"/opt/test/beep.sh", "-beep", "0.500000"}));
}

TEST_F(BuzzerFixture, FailingScriptIsLoggedAndTheThreadEndsWithItsOwner) {
    vextest::TempDir dir;
    Json::Value cfg;
    cfg["LOGPATH"] = dir.path();
    cfg["LOGNAME"] = "alarm";
    cfg["LOGEXT"] = "log";
    cfg["LOGLEVEL"] = 2;
    TALVERON::Logger::Instance().configure(cfg);
    runner->script({1, ""});
    {
        Alarm alarm;
        alarm.vSet(0, 0, 0);
        ASSERT_TRUE(alarm.bCheck(0));
        alarm.vBuzzer(0);
        waitForCalls(1);
    }  // the destructor stops and joins the buzzer thread
    TALVERON::Logger::Instance().ForceFlushLog();
    const std::string log = vextest::readFile(dir.file("alarm.log"));
    TALVERON::Logger::Instance().reset();
    EXPECT_NE(log.find("Alarm: BuzzerThread started ThreadID: 0x"), std::string::npos);
    EXPECT_NE(log.find("Alarm: Error set Buzzer: /opt/test/beep.sh -beep 0.500000"), std::string::npos);
    EXPECT_NE(log.find("Alarm: BuzzerThread closed!"), std::string::npos);
}

}  // namespace
