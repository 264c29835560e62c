#include "JV_LowLevelConnection.h"

#include "ExceptionLog.h"
#include "Telegram.h"
#include "VexoraV7.h"

#include "BusHarness.h"
#include "InstrumentProgramming.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;
using TALVERON::type_pTelegram;

// The instruments of the search's first case: data loggers at 00 and 01,
// an RTA at 80 and a battery instrument at 90; 00 has device settings, so
// its forced read brings data.
struct EndToEnd : ::testing::Test {
    vextest::LogCapture log;
    vextest::BusHarness bus;

    EndToEnd() {
        auto first = bus.model("00");
        first->setDeviceSettings("f1P19", {"GB Hall"});
        first->setDeviceSettings("f2P19", {"SN 7"});
        first->setDeviceSettings("P50", {"KG k"});
        first->setDeviceSettings("f4P19", {"HY 10"});
        first->setDeviceSettings("f5P19", {"C4 1.000"});
        bus.model("01");
        bus.model("80", "RTA 7.12");
        bus.model("90", "DORQA 7.12");
    }
    std::size_t searches() { return log.matching("Start G-Search").size(); }
};

TEST_F(EndToEnd, InstrumentsAreFoundAndPolledAndCloseEndsTheThread) {
    bus.start();
    ASSERT_TRUE(bus.waitReady());
    EXPECT_EQ(bus.sink->lastSet("$.DATA.GCT"), Json::Value(3u));
    EXPECT_EQ(bus.sink->lastSet("$.DATA.RTA[0].ADR"), Json::Value("G80"));
    EXPECT_EQ(bus.sink->lastSet("$.DATA.G[0].GB.VAL"), Json::Value("Hall"));  // the forced read
    EXPECT_EQ(bus.sink->lastSet("$.DISP.HP.MEN.SN.VAL"), Json::Value("SN000042"));
    const std::string identity = bus.sink->lastSet("$.DISP.HP.MEN.SV.VAL").asString();
    EXPECT_EQ(identity.substr(0, 8), "1.2.19 (");
    EXPECT_EQ(identity.substr(identity.size() - 3), " R5");  // the board's revision, from the monitor
    EXPECT_TRUE(bus.link->isOpen());

    const auto before = steady_clock::now();
    bus.link->close();
    EXPECT_LT(steady_clock::now() - before, seconds(5));
    EXPECT_FALSE(bus.link->isOpen());
    EXPECT_TRUE(log.contains("Thread closed!"));
    EXPECT_FALSE(log.contains("vStop - joining thread failed."));
}

// A request sent before the bus thread runs waits in the queue; nothing
// is emitted for it.
TEST_F(EndToEnd, ARequestBeforeTheThreadWaitsInTheQueue) {
    bus.link->setMasterJSON(&bus.document);
    type_pTelegram request = std::make_unique<TALVERON::Telegram>();
    bus.link->send(request);
    EXPECT_EQ(request, nullptr);
    EXPECT_TRUE(log.contains("Progevent!"));
    EXPECT_FALSE(log.contains("Set ProgInterruption!"));
    EXPECT_EQ(bus.sink->size(), 0u);
    bus.link->open();
    EXPECT_TRUE(bus.waitReady());
}

// A web client's configuration request, as the request side hands it on,
// reaches the emulated instrument over the pseudo-terminal, and the
// answers come back on sigTelegram.
TEST_F(EndToEnd, ARequestTelegramProgramsTheInstrumentAndIsAnswered) {
    vextest::InstrumentProgramming programming;
    programming.install(*bus.model("00"));
    Json::Value& gb = bus.document.getRootValue()["DATA"]["G"][0]["GB"];
    gb["INP"]["MODE"] = "A";
    gb["INP"]["DG"] = 20;
    gb["INP"]["AUT"] = 5;
    bus.start();
    ASSERT_TRUE(bus.waitReady());
    programming.clear();
    type_pTelegram request = std::make_unique<TALVERON::Telegram>(
        R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.DATA.G[0].GB.VAL"},"MODE":0,"VAL":"Kessel"},)"
        R"({"DEST":{"PATH":"$.DATA.G[9].GB.VAL"},"MODE":0,"VAL":"x"}]}}})");
    bus.link->send(request);
    ASSERT_TRUE(vextest::BusHarness::waitFor(
        [&] { return !bus.sink->lastSet("$.DATA.G[0].GB.INP.AUT").isNull() && bus.sink->lastSet("$.CLNT.DATA.GI").isUInt(); }));
    ASSERT_TRUE(vextest::BusHarness::waitFor([&] { return programming.programmed(ZELMARK::Fieldlink::VexoraV7::INST_SETGB).has_value(); }));
    EXPECT_NE(programming.programmed(ZELMARK::Fieldlink::VexoraV7::INST_SETGB)->instruction.find("Kessel"), std::string::npos);
    EXPECT_TRUE(vextest::BusHarness::waitFor([&] { return log.contains("ProgValue - entry 1 refused"); }))
        << "the entry for a slot without an instrument is refused";
    EXPECT_TRUE(bus.link->isOpen()) << "the bus thread goes on";
}

// A failing EEPROM is reported and the box starts without a serial number.
TEST_F(EndToEnd, AnUnreadableEepromLeavesTheSerialEmpty) {
    std::remove(bus.eeprom.c_str());
    bus.start();
    ASSERT_TRUE(bus.waitReady());
    EXPECT_TRUE(log.contains("Read serial failed"));
    EXPECT_EQ(bus.sink->lastSet("$.DISP.HP.MEN.SN.VAL"), Json::Value(""));
}

// A bus thread that ended on a fault outside the jobs makes isOpen false;
// the request side's reOpen then starts it again.
TEST_F(EndToEnd, IsOpenTurnsFalseWhenTheThreadEndsAndReOpenBringsItBack) {
    std::atomic<bool> armed{true};
    // Thrown into the search, once the status is SEARCH.
    bus.link->sigTelegram.connect([&](type_pTelegram& t) {
        if (t && t->getInstructionValueRef(TALVERON::InstSet, "$.DATA.G[0]") != nullptr && armed.exchange(false)) {
            throw std::runtime_error("handler");
        }
    });
    bus.start();
    ASSERT_TRUE(vextest::BusHarness::waitFor([&] { return log.contains("ComTask::vMain()-Thread failed"); }));
    // The crash message follows the log line.
    const auto crashMessage = [&] {
        for (auto& t : bus.sink->all()) {
            if (t.getRootValue()["INST"]["MSG"]["VAL"][0]["TXT"] == "LowLevel crashed! Restart webservice!") return true;
        }
        return false;
    };
    EXPECT_TRUE(vextest::BusHarness::waitFor(crashMessage, seconds(2)));
    ASSERT_TRUE(vextest::BusHarness::waitFor([&] { return !bus.link->isOpen(); }, seconds(2)));
    bus.link->reOpen();
    EXPECT_TRUE(bus.waitReady());
    EXPECT_TRUE(bus.link->isOpen());
}

// A second hand-over while the bus thread runs is taken by the thread
// itself, which then searches the bus again.
TEST_F(EndToEnd, AMasterJsonHandedOverWhileRunningIsTakenByTheBusThread) {
    bus.start();
    ASSERT_TRUE(bus.waitReady());
    const std::size_t ready = bus.sink->touching("$.SERV.STAT.RDY.VAL").size();
    for (int i = 0; i < 20; ++i) bus.link->setMasterJSON(&bus.document);
    EXPECT_TRUE(vextest::BusHarness::waitFor([&] { return bus.sink->touching("$.SERV.STAT.RDY.VAL").size() > ready; }));
    EXPECT_GE(searches(), 2u);
}

// A master JSON handed over again right after open, before the new thread
// has got going, does not hold it at its start.
TEST_F(EndToEnd, AHandOverRightAfterOpenDoesNotHoldTheThreadAtItsStart) {
    bus.start();
    bus.link->setMasterJSON(&bus.document);
    EXPECT_TRUE(bus.waitReady());
}

// A handler that keeps the bus thread past both of the stop's waits (the
// close's and the destruction's): the connection's end still waits for the
// thread before its members go.
TEST_F(EndToEnd, AJoinTimeOutLeavesNoThreadOnDestroyedMembers) {
    std::atomic<bool> blocked{false}, released{false};
    bus.link->sigTelegram.connect([&](type_pTelegram& t) {
        if (t && t->getInstructionValueRef(TALVERON::InstSet, "$.DATA.G[0].GB.VAL") != nullptr &&
            !blocked.exchange(true)) {
            std::this_thread::sleep_for(milliseconds(10500));
            released = true;
        }
    });
    bus.start();
    ASSERT_TRUE(vextest::BusHarness::waitFor([&] { return blocked.load(); }));
    bus.link->close();
    EXPECT_TRUE(log.contains("vStop - joining thread failed."));
    bus.link.reset();
    EXPECT_TRUE(released);  // the thread was done with the connection before it went
    EXPECT_TRUE(log.contains("Thread closed!"));
    vextest::BusHarness::waitFor([&] { return released.load(); }, seconds(2));
}

struct PortFailure : ::testing::Test {
    vextest::LogCapture log;
};

// A port that does not open, for any reason: one fatal line, no exception,
// no bus thread; the request side's reOpen does not wait for one.
TEST_F(PortFailure, OneFatalLineNoExceptionAndNoThread) {
    const struct {
        const char* name;
        std::function<void(Json::Value&)> spoil;
    } cases[] = {
        {"bad path", [](Json::Value& c) { c["CONNECTION_HWPATH"] = "/nonexistent/tty"; }},
        {"speed as text", [](Json::Value& c) { c["CONNECTION_HWSPEED"] = "fast"; }},
        {"settings not an object", [](Json::Value& c) { c = 5; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.mark();
        vextest::BusHarness fresh;
        c.spoil(fresh.connection());
        EXPECT_NO_THROW(fresh.start());
        EXPECT_EQ(log.matching("Comport-Open failed").size(), 1u);
        EXPECT_FALSE(fresh.link->isOpen());
        EXPECT_FALSE(log.contains("ComTaskThread started"));

        const auto before = steady_clock::now();
        EXPECT_NO_THROW(fresh.link->reOpen());
        EXPECT_LT(steady_clock::now() - before, seconds(1));
        EXPECT_EQ(log.matching("Comport-Open failed").size(), 2u);
    }
}

TEST_F(PortFailure, OpenBeforeTheMasterJsonStartsNoThread) {
    vextest::BusHarness bus;
    EXPECT_NO_THROW(bus.link->open());
    EXPECT_FALSE(bus.link->isOpen());
    EXPECT_FALSE(log.contains("ComTaskThread started"));
}

}  // namespace
