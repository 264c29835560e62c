#include "ComTask.h"

#include "ErrorInfoException.h"

#include "FakeComPort.h"
#include "FakeProtocolServices.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Geraete = ZELMARK::Fieldlink::ComTask::Geraete;
using DynMem = ZELMARK::Fieldlink::ComTask::DynMem;
using TALVERON::JSON::JSONObject;

std::string refusal(Geraete& list, unsigned idx) {
    try {
        list[idx];
    } catch (const TALVERON::ErrorInfoException& e) {
        return e.what();
    }
    return "";
}

TEST(Geraete, IndexRefusalsNameTheIndexTheHighestAndWhetherTheSlotHoldsOne) {
    Geraete list;
    EXPECT_EQ(list.u16GPrgIdx, 100);
    EXPECT_EQ(list.u16ErrIdx, 100);
    EXPECT_EQ(refusal(list, 0), "ComTask::Geraete::operator[] - Wrong Gidx 0 of 0 is  NULL!!!");
    list.vNew(5);
    EXPECT_EQ(list.u16GIdxMax, 5);
    EXPECT_NE(list[5], nullptr);
    EXPECT_EQ(refusal(list, 3), "ComTask::Geraete::operator[] - Wrong Gidx 3 of 5 is  NULL!!!");
    list.vNew(2);
    list.u16GIdxMax = 1;
    EXPECT_EQ(refusal(list, 2), "ComTask::Geraete::operator[] - Wrong Gidx 2 of 1 is not NULL!!!");
    list.u16GIdxMax = 65535;  // after a search that found nothing
    EXPECT_EQ(refusal(list, 150), "ComTask::Geraete::operator[] - Wrong Gidx 150 of 65535 is  NULL!!!");
    EXPECT_EQ(list.ptAt(150), nullptr);
    EXPECT_EQ(list.uWalkEnd(), 100u);
    list.vInterruptAll(true);  // walks to slot 99, skipping the empty ones
}

struct GeraeteWithInstruments : ::testing::Test {
    vextest::LogCapture log;
    vextest::FakeProtocolServices services;
    vextest::FakeComPort port;
    JSONObject master{R"({"DATA":{"G":[{}]}})"};
    Geraete list;

    // Slot idx holds an initialised instrument answering `version`.
    void put(std::uint16_t idx, const std::string& version) {
        list.vNew(idx);
        port.pushReply(vextest::WireReply::data({version}));
        std::string address = std::to_string(10 + idx);
        list[idx]->bInit(&port, address, idx, &master);
    }
    // One letter per slot up to the highest: R RTA, A akku, M other.
    std::string kinds() {
        std::string out;
        for (unsigned i = 0; i <= list.u16GIdxMax; ++i) {
            auto& g = list[i];
            out += g->bCheckRtaFlag() ? 'R' : g->bCheckAkkuFlag() ? 'A' : 'M';
        }
        return out;
    }
};

TEST_F(GeraeteWithInstruments, ConfigchangeTakesTheFirstMarkedInstrumentOnly) {
    put(0, "V7.04");
    put(1, "V7.04");
    put(2, "V7.04");
    std::uint32_t jobs = 0x8;
    EXPECT_FALSE(list.bConfigchange(jobs));
    list[1]->vSetKonfigFlags(0x20000 | 0x8);
    list[2]->vSetKonfigFlags(0x10000);
    EXPECT_TRUE(list.bConfigchange(jobs));
    EXPECT_EQ(jobs, 0x20008u);
}

TEST_F(GeraeteWithInstruments, SwapRtaMovesTheAkkuInstrumentsInFrontOfTheRtas) {
    put(0, "V7.04");
    put(1, "RTA 7.12");
    put(2, "RTA 7.12");
    put(3, "DORQA 7.12");
    put(4, "DORQA 7.12");
    put(5, "V7.04");  // not of the akku model: the swap stops here
    list.vSetNode(3, 1, false);
    list.SwapRTA(1, 3);
    EXPECT_EQ(kinds(), "MAARRM");
    EXPECT_EQ(list.strNodePath(1), "$.DATA.G[1]");  // the node went along with its instrument
    EXPECT_TRUE(log.contains("Geraete - SwapRTA - akku_idx: 5 is not a akku"));

    log.mark();
    list.SwapRTA(0, 3);
    EXPECT_TRUE(log.contains("Geraete - SwapRTA - rta_idx: 0 is not a rta"));
    EXPECT_EQ(kinds(), "MAARRM");
}

TEST(DynMem, IntervalsMoveInStepsWithinTheirBoundsAndTheTimerTakesTheShortestInUse) {
    vextest::LogCapture log;
    DynMem mem;
    EXPECT_EQ(mem.u16GetMemTimerTime(), 100);
    mem.vSetMemTimeCount(3);
    // Entries 500, 200, 900 and a fourth of 100 outside the count.
    for (int i = 0; i < 4; ++i) mem.bIncMemTime(0);
    for (int i = 0; i < 1; ++i) mem.bIncMemTime(1);
    for (int i = 0; i < 8; ++i) mem.bIncMemTime(2);
    EXPECT_EQ(mem.u16GetMemTime(0), 500);
    EXPECT_EQ(mem.u16GetMemTime(3), 100);
    EXPECT_EQ(mem.u16GetMemTimerTime(), 200);

    EXPECT_FALSE(mem.bIncMemTime(3));
    EXPECT_TRUE(log.contains("DynMem - Timecount.: 3 - Timer.: 200 - bIncMemTime: Wrong idx!"));
    EXPECT_FALSE(mem.bDecMemTime(3));
    EXPECT_TRUE(log.contains("bDecMemTime: Wrong idx!"));

    const struct {
        bool inc;
        int steps;
        std::uint16_t start, end;
        bool lastResult;
    } cases[] = {
        {true, 1, 29900, 30000, true},
        {true, 1, 30000, 30000, false},
        {false, 1, 100, 0, true},
        {false, 1, 0, 0, false},
    };
    for (const auto& c : cases) {
        DynMem m;
        m.vSetMemTimeCount(1);
        while (m.u16GetMemTime(0) < c.start) m.bIncMemTime(0);
        while (m.u16GetMemTime(0) > c.start) m.bDecMemTime(0);
        bool result = false;
        for (int i = 0; i < c.steps; ++i) result = c.inc ? m.bIncMemTime(0) : m.bDecMemTime(0);
        EXPECT_EQ(m.u16GetMemTime(0), c.end) << c.start;
        EXPECT_EQ(result, c.lastResult) << c.start;
        EXPECT_EQ(m.u16GetMemTimerTime(), c.end) << c.start;
    }
    mem.vResetMemTime();
    EXPECT_EQ(mem.u16GetMemTime(2), 100);
    EXPECT_EQ(mem.u16GetMemTimeCount(), 3);
}

}  // namespace
