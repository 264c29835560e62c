#include "ComTask.h"

#include "ComTaskProbe.h"
#include "DefaultMaster.h"
#include "FakeProtocolServices.h"
#include "LogCapture.h"
#include "ScriptedG.h"
#include "ScriptedTask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TALVERON::JSON::JSONObject;
using vextest::ComTaskProbe;
using vextest::ScriptedG;
using ZELMARK::Fieldlink::ComTask;
namespace F = ZELMARK::Fieldlink;

constexpr std::uint32_t kMeasuring = F::TASK_STATUS;
constexpr std::uint32_t kFailed = 0x80000000;

struct Polling : vextest::ScriptedTask {
    std::vector<ScriptedG*> instruments(const std::vector<std::uint16_t>& slots) {
        auto g = install(slots);
        task.u8Status = ComTask::STAT_RUN;
        return g;
    }
    void elapseStartStop(std::int64_t ms) { task.as64Timer[ComTask::TMR_STARTSTOP] = ms * 1000; }
    static std::vector<std::string> paths(const TALVERON::Telegram& t) {
        std::vector<std::string> out;
        for (const auto& e : t.getRootValue()["INST"]["SET"]["VAL"]) out.push_back(e["DEST"]["PATH"].asString());
        return out;
    }
};

TEST_F(Polling, StartThenFirstStatusThatSeesTheInstrumentMeasuringPublishesAllStarted) {
    auto g = instruments({0});
    g[0]->script(F::TASK_STATUS, {kMeasuring});
    task.vJobStart();
    EXPECT_EQ(task.u8MeasStatus, ComTask::MEAS_STARTING);
    EXPECT_TRUE(g[0]->bCheckStartFlag());
    EXPECT_NE(jobs() & F::TASK_STATUS, 0u);
    EXPECT_EQ(sink.size(), 0u) << "the start order's result is parked";

    task.vJobStatus();
    EXPECT_EQ(task.u8MeasStatus, ComTask::MEAS_STARTED);
    EXPECT_NE(jobs() & F::TASK_MEMSTART, 0u);
    const auto published = sink.touching("$.SERV.FCT.STST.ID");
    ASSERT_EQ(published.size(), 1u);
    const TALVERON::Telegram& t = published[0];
    EXPECT_EQ(t.sdwDestination, 11);
    const std::vector<std::string> expected{
        "$.SERV.FCT.STST.T",        "$.SERV.FCT.STST.ID",        "$.SERV.STAT.MEAS.ADR",  "$.SERV.STAT.MEAS.DIM",
        "$.SERV.STAT.MEAS.KB",      "$.SERV.STAT.MEAS.FILE.VAL", "$.SERV.STAT.MEAS.DTB",  "$.SERV.STAT.MEAS.VAL",
        "$.SERV.STAT.MEAS.STAT",    "$.SERV.STAT.MEAS.LIMT",     "$.SERV.STAT.MEAS.STOT", "$.SERV.STAT.MEAS.ID"};
    EXPECT_EQ(paths(t), expected);
    EXPECT_EQ(t.getInstructionValue(2, "$.SERV.FCT.STST.ID"), 704);
    EXPECT_EQ(t.getInstructionValue(2, "$.SERV.STAT.MEAS.ID"), -1);
    EXPECT_TRUE(t.getInstructionValue(2, "$.SERV.STAT.MEAS.STOT").isNull());
    EXPECT_TRUE(log.contains("All started. Set new Serverstate."));
}

// state, status words of two instruments, their start flags -> state, jobs set, log
TEST_F(Polling, StatusPassDecidesByStateWordsAndStartFlags) {
    const struct Case {
        const char* name;
        std::uint8_t state;
        std::uint32_t w0, w1;
        bool flag0, flag1;
        std::uint8_t stateAfter;
        std::uint32_t jobsSet;
        const char* logged;
    } cases[] = {
        {"started at an instrument", ComTask::MEAS_STOPPED, kMeasuring, 0, false, false, ComTask::MEAS_STOPPED,
         F::TASK_START, "Status Start detected."},
        {"one stopped with start flag", ComTask::MEAS_STARTED, kMeasuring, 0, true, true, ComTask::MEAS_STARTED,
         F::TASK_STOP, "Status Stop detected."},
        {"stopped without start flag", ComTask::MEAS_STARTED, kMeasuring, 0, true, false, ComTask::MEAS_STARTED, 0,
         nullptr},
        {"failed start is ignored", ComTask::MEAS_STARTING, kMeasuring, 0, true, false, ComTask::MEAS_STARTED,
         F::TASK_MEMSTART, "All started."},
        {"one not yet started", ComTask::MEAS_STARTING, kMeasuring, 0, true, true, ComTask::MEAS_STARTING,
         F::TASK_STATUS, "Starting..."},
        {"error word", ComTask::MEAS_STOPPING, 0, 0x800000, true, true, ComTask::MEAS_STOPPING, F::TASK_STATUS,
         "Invalid Status - break"},
        {"all stopped", ComTask::MEAS_STOPPING, 0, 0, true, true, ComTask::MEAS_STOPPED, 0, "All stopped."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComTaskProbe fresh;
        auto g = vextest::installScripted(fresh, {0, 1});
        fresh.vLink(nullptr, &signal);
        g[0]->script(F::TASK_STATUS, {c.w0});
        g[1]->script(F::TASK_STATUS, {c.w1});
        g[0]->vSetStartFlag(c.flag0);
        g[1]->vSetStartFlag(c.flag1);
        fresh.u8MeasStatus = c.state;
        log.mark();
        fresh.vJobStatus();
        EXPECT_EQ(fresh.u8MeasStatus, c.stateAfter);
        const std::uint32_t watched = F::TASK_START | F::TASK_STOP | F::TASK_STATUS | F::TASK_MEMSTART;
        EXPECT_EQ(fresh.u32Jobs.load() & watched, c.jobsSet);
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.contains(c.logged)) << c.logged;
        }
    }
}

TEST_F(Polling, StartNotConfirmedWithinTwoSecondsPerInstrumentFallsBackToStopped) {
    auto g = instruments({0, 1});
    g[0]->script(F::TASK_STATUS, {kMeasuring});
    task.vJobStart();
    elapseStartStop(4000);
    task.vJobStatus();
    EXPECT_EQ(task.u8MeasStatus, ComTask::MEAS_STARTING);
    elapseStartStop(4001);
    task.vJobStatus();
    EXPECT_EQ(task.u8MeasStatus, ComTask::MEAS_STOPPED);
    EXPECT_TRUE(log.contains("Starting failed."));
    std::vector<TALVERON::Telegram> messages;
    for (const auto& t : sink.all())
        if (t.getRootValue()["INST"].isMember("MSG")) messages.push_back(t);
    ASSERT_EQ(messages.size(), 1u);
    const std::string message = messages[0].getRootValue()["INST"]["MSG"]["VAL"].toStyledString();
    EXPECT_NE(message.find("Starting Measure failed"), std::string::npos) << message;
    EXPECT_NE(message.find("1009"), std::string::npos) << message;
    const auto published = sink.touching("$.SERV.FCT.STST.ID");
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].sdwDestination, 11);
    EXPECT_EQ(published[0].getInstructionValue(2, "$.SERV.FCT.STST.ID"), 697);
    EXPECT_EQ(published[0].getInstructionValue(2, "$.SERV.STAT.MEAS.VAL"), "STOP");
}

TEST_F(Polling, StopTimeOutReturnsToStartedAndStopWhileStoppedEndsInAllStopped) {
    auto g = instruments({0});
    g[0]->script(F::TASK_STATUS, {kMeasuring});
    task.u8MeasStatus = ComTask::MEAS_STARTED;
    task.vJobStop();
    EXPECT_EQ(g[0]->of(F::TASK_STOP).size(), 1u);
    elapseStartStop(2001);
    task.vJobStatus();
    EXPECT_EQ(task.u8MeasStatus, ComTask::MEAS_STARTED);
    EXPECT_TRUE(log.contains("Stopping failed."));

    task.u8MeasStatus = ComTask::MEAS_STOPPED;
    task.u8Status = ComTask::STAT_MEM;
    g[0]->script(F::TASK_STATUS, {0});
    task.vJobStop();
    EXPECT_EQ(g[0]->of(F::TASK_STOP).size(), 1u) << "no stop order while stopped";
    EXPECT_EQ(task.u8MeasStatus, ComTask::MEAS_STOPPING);
    task.vJobStatus();
    EXPECT_EQ(task.u8MeasStatus, ComTask::MEAS_STOPPED);
    EXPECT_NE(jobs() & F::TASK_MEMSTOP, 0u) << "a running read-out is asked to end";
    EXPECT_EQ(sink.lastSet("$.SERV.FCT.STST.ID"), 697);
    EXPECT_FALSE(sink.lastSet("$.SERV.STAT.MEAS.STOT").isNull());
}

TEST_F(Polling, EmptyListStillMovesTheStateAndTimesOutAtOnce) {
    instruments({});
    task.vJobStart();
    EXPECT_EQ(task.u8MeasStatus, ComTask::MEAS_STARTING);
    elapseStartStop(1);
    task.vJobStatus();
    EXPECT_EQ(task.u8MeasStatus, ComTask::MEAS_STOPPED);
    EXPECT_TRUE(log.contains("Starting failed."));
}

// The memory break of an instrument with a read-out may give the instrument
// up; the start order must then not be sent to it.
TEST_F(Polling, StartSendsNoSecondJobToAnInstrumentTheFirstDeactivated) {
    auto g = instruments({0, 1});
    g[0]->vSetMemFlag(true);
    g[0]->script(F::TASK_MEMBREAK, {ComTask::NO_ANSWER});
    task.vJobStart();
    EXPECT_FALSE(g[0]->active);
    EXPECT_TRUE(g[0]->of(F::TASK_START).empty());
    EXPECT_FALSE(log.contains("failed:"));
    EXPECT_EQ(g[1]->of(F::TASK_START).size(), 1u);
    EXPECT_FALSE(g[0]->bCheckMemFlag());
}

TEST_F(Polling, StartFlagFollowsBitThirtyOneOfTheStartResult) {
    auto g = instruments({0, 1});
    g[0]->script(F::TASK_START, {0x4});
    g[1]->script(F::TASK_START, {kFailed});
    task.vJobStart();
    EXPECT_TRUE(g[0]->bCheckStartFlag());
    EXPECT_FALSE(g[1]->bCheckStartFlag());
}

TEST_F(Polling, MeasuredValuesReadEveryInstrumentOrOnlyTheProgrammedOne) {
    auto g = instruments({0, 1, 2, 3, 4});
    for (auto* i : g) i->onTask = [](F::TASKS, TALVERON::Telegram& t) { t.sdwDestination = 0; };
    task.u32Jobs = F::TASK_MEAS;
    task.vJobMeas();
    for (auto* i : g) EXPECT_EQ(i->of(F::TASK_MEAS).size(), 1u);
    EXPECT_EQ(sink.size(), 5u) << "destination 2 added";
    EXPECT_EQ(jobs() & F::TASK_MEAS, 0u);

    task.gList.u16GPrgIdx = 3;
    task.vJobMeas();
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(g[i]->of(F::TASK_MEAS).size(), i == 3 ? 2u : 1u) << i;
}

TEST_F(Polling, BoxTimeIsPublishedEverySecondSyncAndAtTheFirstSyncAfterSetTime) {
    auto g = instruments({0, 1});
    std::vector<bool> published;
    for (int i = 0; i < 4; ++i) {
        sink.clear();
        task.vJobSyncTime();
        published.push_back(!sink.touching("$.DATA.DLE.UZ.VAL").empty());
    }
    EXPECT_EQ(published, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(g[0]->of(F::TASK_SYNCTIME).size(), 4u);
    EXPECT_TRUE(g[1]->of(F::TASK_SYNCTIME).empty()) << "only the first active instrument";

    task.vJobSetTime();
    EXPECT_EQ(g[1]->of(F::TASK_SETTIME).size(), 1u);
    sink.clear();
    task.vJobSyncTime();
    EXPECT_EQ(sink.touching("$.DATA.DLE.DA.VAL").size(), 1u);
}

}  // namespace
