// The hand-over of the instrument line to the PC software: the outside
// services through the command runner, the hand-over driven by the
// monitor's status bits, requests served (or refused) meanwhile, and the
// scan job.
#include "ComTask.h"

#include "BusHarness.h"
#include "RequestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Argv = std::vector<std::string>;
using ZELMARK::Fieldlink::ComTask;
using ZELMARK::Fieldlink::Monitor;

const Argv kKillV7{"sudo", "/usr/bin/killall", "protocol_V7"};
const Argv kKillTm{"sudo", "/usr/bin/killall", "transparent_mode"};

Argv systemctl(const char* verb, const std::string& unit) { return {"sudo", "systemctl", verb, unit}; }

TEST(QndrlChild, StartsServicesThroughTheRunner) {
    const std::string tm = ComTask::QndrlChild::sTranspMode;
    const struct {
        const char* name;
        std::vector<TALVERON::CommandResult> results;  // restart, status
        bool started;
        std::vector<Argv> calls;
    } cases[] = {
        {"running", {{0, ""}, {0, ""}, {0, ""}, {0, "  Active: active (running) since Mon\n"}}, true,
         {kKillV7, kKillTm, systemctl("restart", tm), systemctl("status", tm)}},
        {"dead", {{0, ""}, {0, ""}, {0, ""}, {3, "x\n  Active: inactive (dead)\n"}}, false,
         {kKillV7, kKillTm, systemctl("restart", tm), systemctl("status", tm)}},
        {"restart fails", {{0, ""}, {0, ""}, {1, ""}}, false, {kKillV7, kKillTm, systemctl("restart", tm)}},
        {"restart does not run", {{0, ""}, {0, ""}, {-1, ""}}, false, {kKillV7, kKillTm, systemctl("restart", tm)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vextest::ClockSeams seams;
        for (const auto& r : c.results) seams.runner->script(r);
        {
            ComTask::QndrlChild child;
            EXPECT_EQ(child.bStartTransMode(), c.started);
            EXPECT_EQ(child.bCheckTranspMode(), c.started);
            EXPECT_EQ(seams.runner->calls(), c.calls);
        }
        auto after = seams.runner->calls();
        ASSERT_EQ(after.size(), c.calls.size() + 2) << "the programs are stopped with the object";
        EXPECT_EQ(after[after.size() - 2], kKillV7);
        EXPECT_EQ(after.back(), kKillTm);
    }
    vextest::ClockSeams seams;
    { ComTask::QndrlChild idle; }
    EXPECT_TRUE(seams.runner->calls().empty()) << "nothing started, nothing killed";
}

struct Transparent : ::testing::Test, vextest::RequestFixture {
    // Runs the test of the monitor bits on its own thread, as the bus thread does.
    std::thread start() {
        return std::thread([this] { handedOver = task.bTestTransparentMode(); });
    }
    bool waitForActive() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((task.monitor.u32GetStatus() & 0x20) == 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return (task.monitor.u32GetStatus() & 0x20) != 0;
    }
    // A request from the request side's thread.
    void send(const std::vector<vextest::Entry>& entries) {
        queue(entries);
        task.vSetProgEvent();
    }
    std::vector<std::string> messageTexts() {
        std::vector<std::string> out;
        for (auto& t : sink.all())
            for (const Json::Value& m : t.getRootValue()["INST"]["MSG"]["VAL"]) out.push_back(m["TXT"].asString());
        return out;
    }
    bool handedOver = false;
};

TEST_F(Transparent, NothingAskedNothingHandedOver) {
    EXPECT_FALSE(task.bTestTransparentMode());
    EXPECT_TRUE(runner->calls().empty());
    EXPECT_EQ(port.closes(), 0u);
}

// The INI's start request hands the line over at the first test; requests
// that reach an instrument are refused meanwhile, the others are served,
// and the line comes back once the request bit is cleared.
TEST_F(Transparent, HandOverServesBoxRequestsAndRefusesInstrumentRequests) {
    search({"00"});
    setBoth("$.DATA.G[0].ACT", true);
    setBoth("$.DATA.G[0].GB", vextest::parsed(R"({"VAL":"Box","INP":{"MODE":"A","DG":20}})"));
    runner->script({0, ""});
    task.disp.ptInit(task.jRoot(), "a", "b", "c");
    task.qndrl.bStartTransp = true;
    const unsigned closes = port.closes();
    std::thread bus = start();
    ASSERT_TRUE(waitForActive());
    programming.clear();
    send({{"$.DATA.G[0].GB.VAL", "Kessel"}, {"$.SERV.FCT.STST.VAL", 1}});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sink.lastSet("$.SERV.FCT.STST.VAL").isNull() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    send({{"$.DATA.INI.TR.VAL", false}});
    bus.join();

    EXPECT_TRUE(handedOver);
    EXPECT_TRUE(programming.received().empty()) << "the instrument was not asked";
    EXPECT_EQ(port.closes(), closes + 1);
    EXPECT_EQ(port.reconnects(), 1u);
    EXPECT_EQ(task.monitor.u32GetStatus() & 0x30, 0u);
    EXPECT_EQ(task.u32Jobs & ZELMARK::Fieldlink::TASK_START, 0u) << "no measurement start while handed over";
    const auto texts = messageTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Transparentmode on!"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Starting Measure failed"), texts.end());
    EXPECT_EQ(texts.back(), "Transparentmode off!");
    EXPECT_EQ(sink.lastSet("$.DATA.INI.TR.VAL"), false);
    const auto calls = runner->calls();
    ASSERT_GE(calls.size(), 8u);
    EXPECT_EQ(calls[2], systemctl("restart", ComTask::QndrlChild::sTranspMode));
    EXPECT_EQ(calls[calls.size() - 2], systemctl("restart", ComTask::QndrlChild::sQdMode));
    EXPECT_EQ(calls.back(), systemctl("status", ComTask::QndrlChild::sQdMode));
    EXPECT_FALSE(task.bLineAway);

    // The line is the bus task's again.
    programming.clear();
    serve({{"$.DATA.G[0].GB.VAL", "Kessel"}});
    EXPECT_FALSE(programming.received().empty());
}

// A display model that never finishes a pass (here: no worker at all)
// does not hold the hand-over.
TEST_F(Transparent, ADisplayModelThatSendsNothingDoesNotHoldTheHandOver) {
    task.monitor.vSetStatus(Monitor::MON_STAT_TRANSPARENT_REQ);
    std::thread bus = start();
    ASSERT_TRUE(waitForActive());
    EXPECT_TRUE(vextest::BusHarness::waitFor([&] { return log.contains("No new displaydata, going on"); }));
    task.monitor.vDelStatus(Monitor::MON_STAT_TRANSPARENT_REQ);
    bus.join();
    EXPECT_TRUE(handedOver);
    EXPECT_EQ(port.reconnects(), 1u);
}

TEST_F(Transparent, ScanJobServesEveryActiveInstrumentOnceAndKeepsTheLoopIndex) {
    search({"00", "01"});
    sink.clear();
    task.u32Jobs = ZELMARK::Fieldlink::TASK_QUASCAN;
    task.gList.u16LoopIdx = 1;
    task.vJobQuanScan();
    EXPECT_EQ(task.u32Jobs & ZELMARK::Fieldlink::TASK_QUASCAN, 0u);
    EXPECT_EQ(task.gList.u16LoopIdx, 1);
    EXPECT_EQ(sink.size(), 2u) << "one telegram per active instrument";
}

}  // namespace
