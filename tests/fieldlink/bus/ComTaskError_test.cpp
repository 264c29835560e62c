#include "ComTask.h"

#include "JsonForm.h"

#include "ComTaskProbe.h"
#include "DefaultMaster.h"
#include "FakeBoardClock.h"
#include "FakeComPort.h"
#include "FakeProtocolServices.h"
#include "InstrumentModel.h"
#include "LogCapture.h"
#include "MonitorBoard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using TALVERON::JSON::JSONObject;
using vextest::ComTaskProbe;
using ZELMARK::Fieldlink::ComTask;
using ZELMARK::Fieldlink::DEVICENODE_G;
using ZELMARK::Fieldlink::JsonForm;

struct NoAnswer : ::testing::Test {
    vextest::LogCapture log;
    vextest::FakeProtocolServices services;
    vextest::FakeComPort port;
    TALVERON::type_sigComEventTelegram signal;
    vextest::TelegramSink sink{signal};
    Json::Value root = vextest::defaultMaster();
    JSONObject master{root};
    ComTaskProbe task;

    // Instruments found by a search at these addresses (with these versions).
    void search(const std::vector<std::pair<std::string, std::string>>& instruments) {
        for (const auto& i : instruments) port.attach(i.first, std::make_shared<vextest::InstrumentModel>(i.second));
        task.vSetMasterJson(&master);
        task.vLink(&port, &signal);
        task.gList.u16Count = task.u8SearchG();
        task.u8Status = ComTask::STAT_RUN;
        sink.clear();
    }
    // Misses of the instrument at list position idx, as the hand-off reports them.
    void miss(std::uint16_t idx, int times, unsigned word = ComTask::NO_ANSWER) {
        for (int i = 0; i < times; ++i) {
            task.gList.u16TgIdx = idx;
            task.vCheckError(word);
        }
    }
};

TEST_F(NoAnswer, SixthMissTakesTheInstrumentOutAndItsNodeFallsBackToTheInactiveTemplate) {
    search({{"00", "V7.04"}, {"01", "V7.04"}});
    miss(1, 5);
    EXPECT_TRUE(task.gList[1]->bCheckActive());
    EXPECT_EQ(sink.size(), 0u);
    miss(1, 1);
    EXPECT_FALSE(task.gList[1]->bCheckActive());
    EXPECT_EQ(task.gList.u16Count, 1);
    EXPECT_EQ(task.u8GetStatus(), ComTask::STAT_RUN);
    EXPECT_EQ(sink.lastSet("$.DATA.G[1]"), JsonForm::jGetDeviceNode(DEVICENODE_G, false));
    EXPECT_EQ(task.jRoot()["DATA"]["G"][1]["ACT"], false);
    EXPECT_TRUE(log.contains("No answer 6 times -> device 01 deactivated!"));

    miss(0, 6);
    EXPECT_EQ(task.gList.u16Count, 0);
    EXPECT_EQ(task.u8GetStatus(), ComTask::STAT_SEARCH);
    EXPECT_TRUE(log.contains("All devices gone ?!"));
}

TEST_F(NoAnswer, WordsWithoutTheNoAnswerBitAndIndicesOfNoInstrumentChangeNothing) {
    search({{"00", "V7.04"}});
    const struct {
        std::uint16_t idx;
        unsigned word;
    } cases[] = {
        {0, 0x800000}, {0, 0x80000000}, {255, ComTask::NO_ANSWER}, {1, ComTask::NO_ANSWER}, {150, ComTask::NO_ANSWER}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.idx);
        EXPECT_NO_THROW(miss(c.idx, 6, c.word));
        EXPECT_TRUE(task.gList[0]->bCheckActive());
        EXPECT_EQ(task.gList.u16Count, 1);
        EXPECT_EQ(sink.size(), 0u);
    }
}

TEST_F(NoAnswer, InMemTheMeasuredValuesTimerRestartsEvenWhenTheInstrumentStays) {
    search({{"00", "V7.04"}});
    task.u8Status = ComTask::STAT_MEM;
    task.as64Timer[ComTask::TMR_MEAS] = 1500000;
    miss(0, 1);
    EXPECT_EQ(task.as64Timer[ComTask::TMR_MEAS], 0);
    EXPECT_TRUE(task.gList[0]->bCheckActive());
    task.u8Status = ComTask::STAT_RUN;
    task.as64Timer[ComTask::TMR_MEAS] = 1500000;
    miss(0, 1);
    EXPECT_EQ(task.as64Timer[ComTask::TMR_MEAS], 1500000);
}

// An instrument at 90 that is not of the akku model stays at list position
// 3 (the swap stops at it), but its node is G[2]: that node falls back.
TEST_F(NoAnswer, ADroppedOutInstrumentsNodeIsFoundByItsOwnIndex) {
    search({{"00", "V7.04"}, {"01", "V7.04"}, {"80", "RTA 7.12"}, {"90", "V7.04"}});
    ASSERT_TRUE(log.contains("SwapRTA - akku_idx: 3 is not a akku"));
    ASSERT_TRUE(task.gList[3]->bCheckActive());
    miss(3, 6);
    EXPECT_FALSE(sink.lastSet("$.DATA.G[2]").isNull());
    EXPECT_TRUE(sink.touching("$.DATA.G[3]").empty());
    EXPECT_EQ(task.jRoot()["DATA"]["G"][2]["ACT"], false);
    EXPECT_EQ(task.jRoot()["DATA"]["RTA"][0]["ADR"], "G80");
}

TEST_F(NoAnswer, ReadyMark) {
    search({{"00", "V7.04"}});
    task.vSetServerStatus();
    EXPECT_EQ(sink.lastSet("$.SERV.STAT.RDY.VAL"), Json::Value(true));
    EXPECT_EQ(task.jRoot()["SERV"]["STAT"]["RDY"]["VAL"], true);
}

// The board monitor's 10-s timer counts its display passes; once it is up,
// one telegram carries the seven supply values, the two currents the
// board does not measure as "----".
struct SupplyData : ::testing::Test {
    vextest::LogCapture log;
    vextest::FakeBoardClock clock{vextest::MonitorBoard::clockStart()};
    vextest::MonitorBoard board;
    TALVERON::type_sigComEventTelegram signal;
    vextest::TelegramSink sink{signal};
    Json::Value root = vextest::defaultMaster();
    JSONObject master{root};
    ComTaskProbe task;

    SupplyData() {
        clock.setSleepHook([this] {
            board.console.sync();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
        task.vSetMasterJson(&master);
        task.vLink(nullptr, &signal);
    }
    ~SupplyData() override {
        task.monitor.vStop();
        clock.setSleepHook(nullptr);
    }
};

TEST_F(SupplyData, OneTelegramOfSevenValuesEachTimeTheMonitorsTimerIsUp) {
    task.vCheckSVData();  // before the monitor runs: not yet
    EXPECT_EQ(sink.size(), 0u);
    ASSERT_TRUE(task.monitor.bInit("1.2.19"));
    ASSERT_EQ(task.monitor.GetHardwareRevision(), "R5");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sink.size() == 0 && std::chrono::steady_clock::now() < end) {
        task.vCheckSVData();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(sink.size(), 1u);
    const Json::Value set = sink.all()[0].getRootValue()["INST"]["SET"]["VAL"];
    ASSERT_EQ(set.size(), 7u);
    const char* paths[] = {"$.DATA.SV.UV.VAL", "$.DATA.SV.UW.VAL", "$.DATA.SV.UU.VAL", "$.DATA.SV.UC.VAL",
                           "$.DATA.SV.II.VAL", "$.DATA.SV.IO.VAL", "$.DATA.SV.ST.VAL"};
    for (Json::ArrayIndex i = 0; i < 7; ++i) EXPECT_EQ(set[i]["DEST"]["PATH"], paths[i]);
    EXPECT_EQ(set[4]["VAL"], "----");
    EXPECT_EQ(set[5]["VAL"], "----");
    EXPECT_EQ(task.jRoot()["DATA"]["SV"]["II"]["VAL"], "----");
    task.vCheckSVData();  // the timer started again
    EXPECT_EQ(sink.size(), 1u);
}

}  // namespace
