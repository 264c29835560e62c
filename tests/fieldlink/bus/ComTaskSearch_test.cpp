#include "ComTask.h"

#include "JsonForm.h"

#include "ComTaskProbe.h"
#include "DefaultMaster.h"
#include "FakeComPort.h"
#include "FakeProtocolServices.h"
#include "InstrumentModel.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TALVERON::JSON::JSONObject;
using vextest::ComTaskProbe;
using ZELMARK::Fieldlink::ComTask;

const char* const kMeas = "V7.04";
const char* const kRta = "RTA 7.12";
const char* const kAkku = "DORQA 7.12";

// A port that throws from the exchanges of one address once armed, as a
// reply that a decoder cannot take would.
struct ThrowingPort : vextest::FakeComPort {
    std::string address;
    bool bSendReceive(const std::string& a, const std::string& instruction) override {
        if (a == address && instruction != "t0") throw std::runtime_error("reply of " + a);
        return FakeComPort::bSendReceive(a, instruction);
    }
};

struct Bench {
    vextest::LogCapture log;
    vextest::FakeProtocolServices services;
    ThrowingPort port;
    TALVERON::type_sigComEventTelegram signal;
    vextest::TelegramSink sink{signal};
    Json::Value root = vextest::defaultMaster();
    JSONObject master{root};
    ComTaskProbe task;

    void prepare(const std::map<std::string, const char*>& instruments, Json::Value gap = Json::Value()) {
        for (const auto& i : instruments) port.attach(i.first, std::make_shared<vextest::InstrumentModel>(i.second));
        if (!gap.isNull()) master.getRootValue()["INI"]["CONFIG"]["CONNECTION"]["CONNECTION_ADDRGAP"] = gap;
        task.vSetMasterJson(&master);
        task.vLink(&port, &signal);
    }
    std::string probes() {
        std::string out;
        for (const auto& e : port.exchanges()) {
            if (e.instruction == "t0") out += (out.empty() ? "" : " ") + e.address;
        }
        return out;
    }
    // One letter per list slot up to the highest: R RTA, A akku, M other
    // active instrument, - silent entry.
    std::string kinds() {
        std::string out;
        if (task.gList.u16GIdxMax == 65535) return out;
        for (unsigned i = 0; i < task.gList.uWalkEnd(); ++i) {
            ZELMARK::Fieldlink::VexoraG* g = task.gList.ptAt(i);
            out += g == nullptr          ? '?'
                   : g->bCheckRtaFlag()  ? 'R'
                   : g->bCheckAkkuFlag() ? 'A'
                   : g->bCheckActive()   ? 'M'
                                         : '-';
        }
        return out;
    }
    std::size_t instructionsTo(const std::string& address) {
        std::size_t n = 0;
        for (const auto& e : port.exchanges()) n += e.address == address && e.instruction != "t0";
        return n;
    }
};

std::map<std::string, const char*> range(int first, int last, const char* version) {
    std::map<std::string, const char*> out;
    for (int a = first; a <= last; ++a) out[(a < 10 ? "0" : "") + std::to_string(a)] = version;
    return out;
}

std::map<std::string, const char*> join(std::map<std::string, const char*> a,
                                        const std::map<std::string, const char*>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

TEST(Search, ScenarioTable) {
    const struct {
        const char* name;
        std::map<std::string, const char*> instruments;
        Json::Value gap;
        const char* probes;
        unsigned result;
        const char* kinds;
        unsigned gct;
        std::function<void(Bench&)> more;
    } cases[] = {
        {"measuring, RTA and akku phases",
         {{"00", kMeas}, {"01", kMeas}, {"80", kRta}, {"90", kAkku}},
         Json::Value(),
         "00 01 02 80 81 90 91",
         4,
         "MMAR",
         3,
         [](Bench& f) {
             const Json::Value& data = f.task.jRoot()["DATA"];
             EXPECT_EQ(data["RTA"][0]["ADR"], "G80");
             EXPECT_EQ(data["RTA"][0]["GB"]["VAL"], "TM418RTA");
             EXPECT_EQ(data["G"][0]["DL"], true);
             EXPECT_EQ(data["G"][2]["ACT"], true);  // the akku instrument
             EXPECT_EQ(data["G"].size(), 3u);
             EXPECT_EQ(data["RTA"].size(), 1u);
             EXPECT_EQ(f.task.gList.strNodePath(2), "$.DATA.G[2]");
             EXPECT_EQ(f.task.gList.strNodePath(3), "$.DATA.RTA[0]");
         }},
        {"gap limit 2 keeps the silent entries between instruments",
         {{"00", kMeas}, {"03", kMeas}},
         Json::Value(2),
         "00 01 02 03 04 05 06 80 81 82 90 91 92",
         4,
         "M--M",
         2,
         [](Bench& f) {
             const Json::Value& g = f.task.jRoot()["DATA"]["G"];
             EXPECT_EQ(g.size(), 4u);
             EXPECT_EQ(g[1]["ACT"], false);
             EXPECT_EQ(g[3]["ACT"], true);
         }},
        {"a gap limit of 256 counts as 0",
         {{"00", kMeas}, {"02", kMeas}},
         Json::Value(256),
         "00 01 80 90",
         1,
         "M",
         1,
         nullptr},
        {"nothing answers",
         {},
         Json::Value(),
         "00 80 90",
         0,
         "",
         0,
         [](Bench& f) {
             EXPECT_EQ(f.task.gList.u16GIdxMax, 65535);
             EXPECT_EQ(f.sink.touching("$.DATA.G[0]").size(), 4u);  // set, then deleted, at 00 and at 90
             EXPECT_EQ(f.sink.touching("$.DATA.RTA[0]").size(), 2u);
             EXPECT_TRUE(f.log.contains("SwapRTA - rta_idx: 0 is not a rta"));
         }},
        {"a silent 00 ends the normal phase at once",
         {{"80", kRta}, {"90", kAkku}},
         Json::Value(),
         "00 80 81 90 91",
         2,
         "AR",
         1,
         nullptr},
        {"the RTA phase ends after 89", join(range(80, 89, kRta), {{"90", kAkku}}), Json::Value(),
         "00 80 81 82 83 84 85 86 87 88 89 90 91", 11, "ARRRRRRRRRR", 1, nullptr},
        {"the akku phase ends after 99", range(90, 99, kAkku), Json::Value(), "00 80 90 91 92 93 94 95 96 97 98 99", 10,
         "AAAAAAAAAA", 10, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench f;
        f.prepare(c.instruments, c.gap);
        EXPECT_EQ(f.task.u8SearchG(), c.result);
        EXPECT_EQ(f.probes(), c.probes);
        if (c.result > 0) {
            EXPECT_EQ(f.task.gList.u16GIdxMax, c.result - 1);
        }
        EXPECT_EQ(f.kinds(), c.kinds);
        EXPECT_EQ(f.sink.lastSet("$.DATA.GCT"), Json::Value(c.gct));
        EXPECT_EQ(f.task.jRoot()["DATA"]["GCT"], Json::Value(c.gct));
        if (c.more) c.more(f);
    }
}

// Without a battery instrument probed the supply rows of the battery go.
struct FullList : ::testing::Test, Bench {};

TEST_F(FullList, TheBatteryRowsGoWhenTheListFillsBeforeTheAkkuPhase) {
    prepare(range(0, 99, kMeas));
    EXPECT_EQ(task.u8SearchG(), 100);
    EXPECT_EQ(probes().substr(probes().size() - 5), "98 99");
    EXPECT_EQ(kinds(), std::string(100, 'M'));
    bool batteryRowsDeleted = false;
    for (auto& t : sink.all()) batteryRowsDeleted |= t.getRootValue()["INST"].isMember("DEL");
    EXPECT_TRUE(batteryRowsDeleted);
}

struct InitJob : ::testing::Test, Bench {
    InitJob() {
        prepare({{"00", kMeas}, {"01", kMeas}, {"02", kMeas}});
        task.gList.u16Count = task.u8SearchG();
        port.address = "none";
    }
};

// After the instrument at 0 dropped out the number of instruments is 2; the
// init job still serves both active ones, at positions 1 and 2.
TEST_F(InitJob, ServesEveryActiveInstrumentAfterOneDroppedOut) {
    task.gList.u16TgIdx = 0;
    for (int i = 0; i < 6; ++i) task.vCheckError(ComTask::NO_ANSWER);
    ASSERT_EQ(task.gList.u16Count, 2);
    const std::size_t before1 = instructionsTo("01"), before2 = instructionsTo("02");
    task.u32Jobs = ZELMARK::Fieldlink::TASK_INIT;
    task.vJobInit();
    EXPECT_GT(instructionsTo("01"), before1);
    EXPECT_GT(instructionsTo("02"), before2);
    EXPECT_EQ(instructionsTo("00"), 0u);
    EXPECT_EQ(task.u32Jobs.load(), 0u);
}

// An instrument whose exchange throws fails its own share of the job; the
// others are served, and so is the job of the next pass.
TEST_F(InitJob, AnExceptionFromOneInstrumentStaysWithThatInstrument) {
    port.address = "01";
    task.gList.u16LoopIdx = 7;
    EXPECT_NO_THROW(task.vJobInit());
    EXPECT_GT(instructionsTo("00"), 0u);
    EXPECT_GT(instructionsTo("02"), 0u);
    EXPECT_TRUE(log.contains("vJobInit Gidx 1 failed"));
    EXPECT_EQ(task.gList.u16LoopIdx, 7);
    EXPECT_TRUE(task.gList[1]->bCheckActive());

    log.mark();
    task.gList.u16Count = 3;
    EXPECT_NO_THROW(task.vForceGetProg());
    EXPECT_TRUE(log.contains("vProgWalk Gidx 1 failed"));
    EXPECT_FALSE(task.bConfigChangeSuppress);
}

// What escapes a job in the loop is logged with the job's name; its bits
// are cleared and the loop index is put back.
TEST_F(InitJob, TheLoopContainsAJobThatThrows) {
    task.gList.u16LoopIdx = 5;
    task.u32Jobs = 0x8 | 0x4;
    EXPECT_NO_THROW(task.vRunJob("vJobMeas", 0x8, [&] {
        task.gList.u16LoopIdx = 2;
        throw std::runtime_error("reply");
    }));
    EXPECT_TRUE(log.contains("vJobMeas failed: reply"));
    EXPECT_EQ(task.u32Jobs.load(), 0x4u);
    EXPECT_EQ(task.gList.u16LoopIdx, 5);
}

}  // namespace
