#include "ComTask.h"

#include "ComTaskProbe.h"
#include "DefaultMaster.h"
#include "FakeProtocolServices.h"
#include "LogCapture.h"
#include "ScriptedG.h"
#include "ScriptedTask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

using TALVERON::JSON::JSONObject;
using vextest::ComTaskProbe;
using vextest::ScriptedG;
using ZELMARK::Fieldlink::ComTask;
namespace F = ZELMARK::Fieldlink;

Json::Value texts(std::initializer_list<const char*> items) {
    Json::Value out(Json::arrayValue);
    for (const char* i : items) out.append(i);
    return out;
}

struct ProgReads : vextest::ScriptedTask {
    std::vector<ScriptedG*> instruments(const std::vector<std::uint16_t>& slots) {
        auto g = install(slots);
        task.u8Status = ComTask::STAT_RUN;
        return g;
    }
    // Connectors of instrument node g in the task's copy: address -> active,
    // each with its channels (address -> active).
    void connectors(unsigned g, const std::vector<std::pair<std::string, bool>>& cons,
                    const std::vector<std::vector<std::pair<std::string, bool>>>& channels = {}) {
        Json::Value& m_ = task.jMaster.getRootValue()["DATA"]["G"][g]["M_"];
        m_ = Json::Value(Json::arrayValue);
        for (std::size_t c = 0; c < cons.size(); ++c) {
            Json::Value& con = m_[Json::ArrayIndex(c)];
            con["ADR"] = cons[c].first;
            con["ACT"] = cons[c].second;
            if (c < channels.size()) {
                for (const auto& ch : channels[c]) {
                    Json::Value node;
                    node["ADR"] = ch.first;
                    node["ACT"] = ch.second;
                    con["M"].append(node);
                }
            }
        }
    }
};

using Job = void (ComTaskProbe::*)();
const struct {
    const char* name;
    Job job;
    F::TASKS task;
} kJobs[] = {{"ProgG", &ComTaskProbe::vJobProgG, F::TASK_PROGG},
             {"ProgM_", &ComTaskProbe::vJobProgM_, F::TASK_PROGM_},
             {"ProgM", &ComTaskProbe::vJobProgM, F::TASK_PROGM},
             {"SensorMenu", &ComTaskProbe::vJobSensorMenu, F::TASK_SENSORMENU},
             {"ProgA_", &ComTaskProbe::vJobProgA_, F::TASK_PROGA_},
             {"ProgA", &ComTaskProbe::vJobProgA, F::TASK_PROGA}};

TEST_F(ProgReads, EachJobReadsEveryInstrumentOrOnlyTheOneAProgrammingRequestChanged) {
    auto g = instruments({0, 1, 2, 3, 4});
    for (const auto& j : kJobs) {
        SCOPED_TRACE(j.name);
        for (auto* i : g) i->calls.clear();
        task.gList.u16GPrgIdx = 100;
        (task.*j.job)();
        for (auto* i : g) EXPECT_EQ(i->of(j.task).size(), 1u);
        task.gList.u16GPrgIdx = 2;
        (task.*j.job)();
        for (unsigned k = 0; k < 5; ++k) EXPECT_EQ(g[k]->of(j.task).size(), k == 2 ? 2u : 1u) << k;
        EXPECT_EQ(task.u32Jobs.load() & j.task, 0u);
    }
}

TEST_F(ProgReads, WithAConfigurationChangeOnlyInstrumentsMarkedForTheJobAreRead) {
    auto g = instruments({0, 1});
    task.bConfigChange = true;
    g[0]->vSetKonfigFlags(F::TASK_PROGM_ | F::TASK_PROGA);
    task.vJobProgM_();
    EXPECT_EQ(g[0]->of(F::TASK_PROGM_).size(), 1u);
    EXPECT_TRUE(g[1]->of(F::TASK_PROGM_).empty());
    EXPECT_FALSE(g[0]->bCheckKonfigFlags(F::TASK_PROGM_));
    EXPECT_TRUE(g[0]->bCheckKonfigFlags(F::TASK_PROGA));
}

// bits set, bits a connector read sets again -> jobs that ran, result
TEST_F(ProgReads, GetProgRunsTheDueJobsInOrder) {
    const struct Case {
        const char* name;
        std::uint32_t bits;
        std::uint32_t reasserted;
        std::vector<F::TASKS> ran;
        bool result;
    } cases[] = {
        {"nothing due", 0, 0, {}, false},
        {"sensor menus only", F::TASK_SENSORMENU, 0, {F::TASK_SENSORMENU}, false},
        {"connector read asks again",
         F::TASK_PROGM_ | F::TASK_PROGM | F::TASK_PROGA_,
         F::TASK_PROGM_,
         {F::TASK_PROGM_, F::TASK_PROGA_},
         true},
        {"all", ComTask::CONFIG_BITS, 0,
         {F::TASK_PROGG, F::TASK_PROGM_, F::TASK_PROGM_I, F::TASK_PROGM, F::TASK_SENSORMENU, F::TASK_PROGA_,
          F::TASK_PROGA},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComTaskProbe fresh;
        fresh.vLink(nullptr, &signal);
        auto g = vextest::installScripted(fresh, {0});
        connectors(0, {});
        fresh.jMaster.getRootValue()["DATA"]["G"][0]["M_"][0]["ADR"] = "M000";
        fresh.jMaster.getRootValue()["DATA"]["G"][0]["M_"][0]["ACT"] = true;
        if (c.reasserted != 0) g[0]->script(F::TASK_PROGM_, {c.reasserted});
        fresh.bConfigChangeSuppress = true;  // every instrument is read
        fresh.u32Jobs = c.bits;
        EXPECT_EQ(fresh.bGetProg(), c.result);
        std::vector<F::TASKS> ran;
        for (const auto& call : g[0]->calls) ran.push_back(call.job);
        EXPECT_EQ(ran, c.ran);
    }
}

TEST_F(ProgReads, GetProgDoesNothingWhileARequestIsPending) {
    auto g = instruments({0});
    task.u32Jobs = ComTask::CONFIG_BITS;
    task.bProgEvent = true;
    EXPECT_FALSE(task.bGetProg());
    EXPECT_TRUE(g[0]->calls.empty());
}

// A request that ends a walk early leaves the instruments after it for the
// next pass instead of a whole timer period later.
TEST_F(ProgReads, AWalkEndedByARequestKeepsItsBitForTheInstrumentsNotReached) {
    auto g = instruments({0, 1, 2});
    g[0]->onTask = [this](F::TASKS, TALVERON::Telegram&) { task.bProgEvent = true; };
    task.u32Jobs = F::TASK_PROGA;
    task.vJobProgA();
    EXPECT_TRUE(g[1]->of(F::TASK_PROGA).empty());
    EXPECT_NE(task.u32Jobs.load() & F::TASK_PROGA, 0u);
    EXPECT_EQ(task.as64Timer[ComTask::TMR_PROGA], 0);
    g[0]->onTask = nullptr;
    task.bProgEvent = false;
    EXPECT_TRUE(task.bGetProg());
    EXPECT_EQ(g[2]->of(F::TASK_PROGA).size(), 1u);
    EXPECT_EQ(task.u32Jobs.load() & F::TASK_PROGA, 0u);
}

TEST_F(ProgReads, ChannelTableListsActiveChannelsOfActiveConnectors) {
    auto g = instruments({0});
    connectors(0, {{"M000", true}, {"M001", false}, {"M003", true}},
               {{{"M000_0", true}}, {{"M001_0", true}}, {{"M003_0", false}, {"M003_1", true}, {"M003_2", true}}});
    task.vJobProgM();
    EXPECT_EQ(sink.lastSet("$.DATA.G[0].BTAB"), texts({"- - -","0.0","3.1","3.2"}));
    EXPECT_EQ(sink.lastSet("$.DATA.G[0].MACT"), 3u);
}

TEST_F(ProgReads, InputReadsGoByActiveConnectorAndStopWhenAReadAsksForConnectorData) {
    auto g = instruments({0});
    connectors(0, {{"M000", true}, {"M001", false}, {"M0012", true}, {"M004", true}});
    g[0]->script(F::TASK_PROGM_I, {0, F::TASK_PROGM_});
    task.vJobProgM_I();
    const auto calls = g[0]->of(F::TASK_PROGM_I);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].m_, 0);
    EXPECT_EQ(calls[1].m_, 12);
}

// An input read is handed on without instrument, but a missed answer still
// counts against the instrument that missed it.
TEST_F(ProgReads, AnInputReadWithoutAnswerReachesTheNoAnswerCheckOfItsInstrument) {
    auto g = instruments({0, 1});
    connectors(0, {{"M000", true}});
    g[0]->script(F::TASK_PROGM_I, {ComTask::NO_ANSWER});
    task.vJobProgM_I();
    EXPECT_FALSE(g[0]->active);
    EXPECT_FALSE(log.contains("vCheckError: no instrument at 255"));
    EXPECT_EQ(task.gList.u16Count, 1);
}

// The battery instrument is found by its akku flag, wherever it is; an
// empty list reads nothing.
TEST_F(ProgReads, BatteryDataComesFromTheAkkuInstrumentWhereverItSits) {
    const struct {
        const char* name;
        std::vector<std::uint16_t> slots;
        int akkuAt;
        bool battery;
    } cases[] = {
        {"empty list", {}, -1, false},
        {"akku before the highest slot", {0, 1, 2}, 1, true},
        {"no akku", {0, 1}, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComTaskProbe fresh;
        fresh.vLink(nullptr, &signal);
        auto g = vextest::installScripted(fresh, c.slots);
        if (c.akkuAt >= 0) g[c.akkuAt]->akku = true;
        log.mark();
        fresh.vRunJob("vJobProgG", F::TASK_PROGG, [&] { fresh.vJobProgG(); });
        EXPECT_FALSE(log.contains("vJobProgG failed"));
        EXPECT_TRUE(log.contains("End vJobProgG"));
        EXPECT_EQ(log.contains("Got new akkudata"), c.battery);
        EXPECT_EQ(fresh.as64Timer[ComTask::TMR_PROGG], 0);
    }
}

// DT.VAL (null: missing), FILE.VAL (null: missing) -> next name
TEST_F(ProgReads, MeasurementNamesAreNumberedAfterTheLastFileOfTheSameName) {
    const struct {
        Json::Value name;
        Json::Value file;
        std::string next;
    } cases[] = {
        {"Hall", "Hall~4", "Hall~5"},
        {"Hall", "Hall", "Hall~1"},
        {"Hall", "Yard~4", "Hall"},
        {"Hall", Json::Value(), "Hall"},
        {Json::Value(), "VEXORA740~2", "VEXORA740~3"},
        {"Hall", "Hall~123456789012345678901234567890", "Hall"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        Json::Value doc = vextest::defaultMaster();
        if (c.name.isNull()) {
            doc["DATA"]["DLE"]["DT"].removeMember("VAL");
        } else {
            doc["DATA"]["DLE"]["DT"]["VAL"] = c.name;
        }
        if (c.file.isNull()) {
            doc["SERV"]["STAT"]["MEAS"]["FILE"].removeMember("VAL");
        } else {
            doc["SERV"]["STAT"]["MEAS"]["FILE"]["VAL"] = c.file;
        }
        JSONObject caller{doc};
        ComTaskProbe fresh;
        fresh.vSetMasterJson(&caller);
        Json::Value next;
        EXPECT_NO_THROW(fresh.vGetMName(next));
        EXPECT_EQ(next, c.next);
    }
}

TEST_F(ProgReads, LastStoredMeasurementGivesItsNameWithAndWithoutNumbering) {
    instruments({});
    std::string ext, shortName;
    master.getRootValue()["MEM"]["MTAB"] = Json::Value(Json::arrayValue);
    EXPECT_FALSE(task.bGetMName(ext, shortName));
    master.getRootValue()["MEM"]["MTAB"][0]["FILE"] = "A~1";
    master.getRootValue()["MEM"]["MTAB"][1]["FILE"] = "B~12";
    ASSERT_TRUE(task.bGetMName(ext, shortName));
    EXPECT_EQ(ext, "B~12");
    EXPECT_EQ(shortName, "B");
}

TEST_F(ProgReads, NameLookupsWaitForTheCallersLockOnItsDocument) {
    instruments({});
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        std::unique_lock<std::mutex> held(master.getMutex());
        auto lookup = std::async(std::launch::async, [&] {
            Json::Value name;
            std::string ext, shortName;
            if (which == 0) {
                task.vGetMName(name);
            } else {
                task.bGetMName(ext, shortName);
            }
        });
        EXPECT_EQ(lookup.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        held.unlock();
        EXPECT_EQ(lookup.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    }
}

TEST_F(ProgReads, MeasuredChannelsOfStartedInstrumentsAreListed) {
    auto g = instruments({0, 1});
    connectors(0, {{"M000", true}, {"M001", false}}, {{{"M000_0", true}, {"M000_1", false}}, {{"M001_0", true}}});
    connectors(1, {{"M010", true}}, {{{"M010_0", true}}});
    Json::Value& ch = task.jMaster.getRootValue()["DATA"]["G"][0]["M_"][0]["M"][0];
    ch["BE"]["DIM"]["VAL"] = "degC";
    ch["BEZ"]["KB"]["VAL"] = "T1";
    g[0]->vSetStartFlag(true);
    Json::Value adr, dim, kb;
    task.vGetMInfos(adr, dim, kb);
    EXPECT_EQ(adr, texts({"M000_0"}));
    EXPECT_EQ(dim, texts({"degC"}));
    EXPECT_EQ(kb, texts({"T1"}));
}

}  // namespace
