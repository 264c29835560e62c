#include "ComTask.h"

#include "ComTaskProbe.h"
#include "DefaultMaster.h"
#include "FakeProtocolServices.h"
#include "LogCapture.h"
#include "ScriptedG.h"
#include "ScriptedTask.h"

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TALVERON::JSON::JSONObject;
using vextest::ComTaskProbe;
using vextest::ScriptedG;
using ZELMARK::Fieldlink::ComTask;
namespace F = ZELMARK::Fieldlink;

constexpr std::uint32_t kEndAfter = 0x02000000;
constexpr std::uint32_t kNoOldest = 0xffff;

struct MemReadOut : vextest::ScriptedTask {
    // Instruments with a running read-out (started, memory flag set).
    std::vector<ScriptedG*> reading(const std::vector<std::uint16_t>& slots) {
        auto g = install(slots);
        for (auto* i : g) {
            i->vSetStartFlag(true);
            i->vSetMemFlag(true);
            i->script(F::TASK_MEMOLDEST, {kNoOldest});
        }
        task.u8Status = ComTask::STAT_MEM;
        return g;
    }
    // Read-out telegrams handed on (destination bits 0x0A).
    std::vector<TALVERON::Telegram> readOut() {
        std::vector<TALVERON::Telegram> out;
        for (auto& t : sink.all())
            if ((t.sdwDestination & 0x0A) == 0x0A && t.sdwDestination != 11) out.push_back(t);
        return out;
    }
};

TEST_F(MemReadOut, StartStepStartsTheStartedInstrumentsAndEntersMem) {
    auto g = reading({0, 1, 2});
    task.u8Status = ComTask::STAT_RUN;
    for (auto* i : g) i->vSetMemFlag(false);
    g[1]->vSetStartFlag(false);
    task.u32Jobs = F::TASK_MEMSTART;
    task.vJobMem();
    EXPECT_EQ(g[0]->of(F::TASK_MEMSTART).size(), 1u);
    EXPECT_TRUE(g[1]->of(F::TASK_MEMSTART).empty());
    EXPECT_EQ(g[2]->of(F::TASK_MEMSTART).size(), 1u);
    EXPECT_TRUE(g[0]->bCheckMemFlag());
    EXPECT_FALSE(g[1]->bCheckMemFlag());
    EXPECT_EQ(task.u8GetStatus(), ComTask::STAT_MEM);
    EXPECT_EQ(jobs() & (F::TASK_MEMSTART | F::TASK_MEMREAD), std::uint32_t(F::TASK_MEMREAD));
    EXPECT_TRUE(sink.all().empty()) << "the start results are not handed on";
}

// The databases heard "START" from the all-started telegram, so they must
// hear "STOP" even when no instrument's memory could be read.
TEST_F(MemReadOut, WithNoInstrumentStartedMemIsNotEnteredAndTheStopStillReachesTheDatabases) {
    auto g = reading({0});
    task.u8Status = ComTask::STAT_RUN;
    g[0]->vSetMemFlag(false);
    g[0]->script(F::TASK_STATUS, {F::TASK_STATUS});
    task.u8MeasStatus = ComTask::MEAS_STARTING;
    task.vJobStatus();  // all started
    ASSERT_NE(jobs() & F::TASK_MEMSTART, 0u);
    g[0]->vSetStartFlag(false);
    task.vJobMem();
    EXPECT_EQ(task.u8GetStatus(), ComTask::STAT_RUN);
    EXPECT_EQ(jobs() & F::TASK_MEMREAD, 0u);

    g[0]->script(F::TASK_STATUS, {0});
    task.u8MeasStatus = ComTask::MEAS_STOPPING;
    task.vJobStatus();  // all stopped
    ASSERT_NE(jobs() & F::TASK_MEMSTOP, 0u);
    task.vJobMem();
    const auto stop = sink.touching("$.SERV.STAT.MEAS.DTB");
    ASSERT_EQ(stop.size(), 2u);
    EXPECT_EQ(stop[1].sdwDestination, 9);
    EXPECT_EQ(stop[1].getInstructionValue(2, "$.SERV.STAT.MEAS.DTB"), "STOP");
    EXPECT_EQ(task.u8GetStatus(), ComTask::STAT_RUN);
    EXPECT_EQ(jobs() & F::TASK_MEMSTOP, 0u);
}

TEST_F(MemReadOut, BlockLimitFollowsTheRequestFactorAndQuandrelMode) {
    const struct {
        int factor;
        bool quandrel;
        unsigned short value;
    } cases[] = {{1, false, 49}, {3, false, 149}, {3, true, 14}, {10, false, 499}, {10, true, 49}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ComTaskProbe fresh;
        fresh.vLink(nullptr, &signal);
        auto g = vextest::installScripted(fresh, {0});
        g[0]->vSetStartFlag(true);
        g[0]->vSetMemFlag(true);
        g[0]->script(F::TASK_MEMOLDEST, {kNoOldest});
        for (int k = 1; k < c.factor; ++k) g[0]->bIncRequestfactor();
        fresh.bQuandrelMode = c.quandrel;
        fresh.vJobMem();
        const auto reads = g[0]->of(F::TASK_MEMREAD);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].value, c.value);
    }
}

TEST_F(MemReadOut, AFullLimitNotFinishedReadsOnAtOnceAndShortensTheInterval) {
    auto g = reading({0});
    g[0]->script(F::TASK_MEMREAD, {50});
    task.vJobMem();
    EXPECT_NE(jobs() & F::TASK_MEMREAD, 0u);
    EXPECT_EQ(task.dmMem.u16GetMemTime(0), 0);
    EXPECT_TRUE(log.contains("50 blocks read but not ready - give next G a chance"));
}

TEST_F(MemReadOut, BlocksUpToTheEndLeaveNeitherCountNorEndBitOnTheTelegramAndLowerTheFactor) {
    auto g = reading({0});
    g[0]->bIncRequestfactor();
    g[0]->bIncRequestfactor();
    g[0]->script(F::TASK_MEMREAD, {kEndAfter | 7u});
    task.vJobMem();
    EXPECT_EQ(readOut().size(), 1u) << "an end bit left on the id would make the hand-off discard it";
    EXPECT_EQ(g[0]->u8GetRequestfactor(), 2);
    EXPECT_TRUE(log.contains("7 block(s) read until end"));
}

TEST_F(MemReadOut, TheLastInstrumentAtItsEndWithAStopPendingEndsTheReadOut) {
    auto g = reading({0, 1});
    g[0]->vSetMemFlag(false);
    g[1]->script(F::TASK_MEMREAD, {kEndAfter | 3u});
    master.getRootValue()["SERV"]["STAT"]["MEAS"]["STOT"] = 1234;
    task.vSetMasterJson(&master);
    task.u32Jobs = F::TASK_MEMSTOP | F::TASK_MEMLIMIT;
    task.vJobMem();
    EXPECT_EQ(g[1]->of(F::TASK_MEMSTOP).size(), 1u);
    EXPECT_FALSE(g[1]->bCheckMemFlag());
    const auto stop = sink.touching("$.SERV.STAT.MEAS.DTB");
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(stop[0].sdwDestination, 9);
    EXPECT_EQ(stop[0].getInstructionValue(2, "$.SERV.STAT.MEAS.STOT"), 1234);
    EXPECT_EQ(task.u8GetStatus(), ComTask::STAT_RUN);
    EXPECT_EQ(jobs() & (F::TASK_MEMSTOP | F::TASK_MEMLIMIT), 0u);
}

// The stop's telegram carries the last line the decoder held back; the
// protocol object marks it with the end bit of its last block.
TEST_F(MemReadOut, TheStopTelegramWithTheLastLineIsHandedOnDespiteItsEndBit) {
    auto g = reading({0});
    g[0]->script(F::TASK_MEMREAD, {kEndAfter | 2u});
    g[0]->script(F::TASK_MEMSTOP, {kEndAfter});
    task.u32Jobs = F::TASK_MEMSTOP;
    task.vJobMem();
    EXPECT_EQ(readOut().size(), 2u) << "the read and the stop";
    EXPECT_EQ(task.u8GetStatus(), ComTask::STAT_RUN);
}

TEST_F(MemReadOut, ARequestEndsThePassAndTheNextPassStartsAtTheFollowingInstrument) {
    auto g = reading({0, 1, 2});
    g[0]->onTask = [this](F::TASKS job, TALVERON::Telegram&) {
        if (job == F::TASK_MEMREAD) task.bProgEvent = true;
    };
    task.vJobMem();
    EXPECT_EQ(g[0]->of(F::TASK_MEMREAD).size(), 1u);
    EXPECT_TRUE(g[1]->of(F::TASK_MEMREAD).empty());
    g[0]->onTask = nullptr;
    task.bProgEvent = false;
    task.vJobMem();
    EXPECT_EQ(g[0]->of(F::TASK_MEMREAD).size(), 2u) << "all three in turn, from 1 round to 0";
    EXPECT_EQ(g[1]->of(F::TASK_MEMREAD).size(), 1u);
    EXPECT_EQ(g[1]->calls.back().job, F::TASK_MEMREAD);
}

TEST_F(MemReadOut, TheOldestQueryGoesToAnActiveInstrument) {
    auto g = reading({0, 1});
    g[0]->active = false;
    task.gList.u16Count = 1;
    g[1]->script(F::TASK_MEMOLDEST, {1});
    task.vJobMem();
    EXPECT_EQ(g[1]->of(F::TASK_MEMOLDEST).size(), 1u);
    EXPECT_FALSE(log.contains("failed"));
    EXPECT_EQ(g[1]->u8GetRequestfactor(), 1) << "raised by the query, lowered by the empty read";
    EXPECT_EQ(g[1]->of(F::TASK_MEMREAD).size(), 1u);
}

TEST_F(MemReadOut, APassWithoutAnActiveInstrumentEnds) {
    auto g = reading({0, 1});
    for (auto* i : g) i->active = false;
    bool ended = false;
    boost::thread pass([&] {
        task.vJobMem();
        ended = true;
    });
    if (!pass.try_join_for(boost::chrono::seconds(2))) {
        pass.interrupt();
        pass.join();
    }
    EXPECT_TRUE(ended);
}

TEST_F(MemReadOut, BlocksReadBeforeAFailedExchangeAreDeliveredAndTheMissIsCounted) {
    auto g = reading({0, 1});
    g[0]->script(F::TASK_MEMREAD, {ComTask::NO_ANSWER | 5u});
    task.vJobMem();
    EXPECT_EQ(readOut().size(), 1u);
    EXPECT_FALSE(g[0]->active) << "the no-answer check ran for the instrument";
}

TEST_F(MemReadOut, LimitStepAsksTheFirstActiveInstrumentOnly) {
    auto g = reading({0, 1, 2});
    g[0]->active = false;
    task.u32Jobs = F::TASK_MEMLIMIT;
    task.vJobMemLimit();
    EXPECT_TRUE(g[0]->of(F::TASK_MEMLIMIT).empty());
    EXPECT_EQ(g[1]->of(F::TASK_MEMLIMIT).size(), 1u);
    EXPECT_TRUE(g[2]->of(F::TASK_MEMLIMIT).empty());
    EXPECT_EQ(jobs() & F::TASK_MEMLIMIT, 0u);

    g[1]->active = false;
    g[2]->active = false;
    task.u32Jobs = F::TASK_MEMLIMIT;
    task.vJobMemLimit();
    EXPECT_EQ(g[1]->of(F::TASK_MEMLIMIT).size(), 1u);
    EXPECT_EQ(jobs() & F::TASK_MEMLIMIT, 0u);
}

}  // namespace
