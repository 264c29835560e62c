// Request handling on the bus task: the queue drained under the task
// mutex, the dispatch by path, the service and memory requests, the
// instrument and data-logger requests, and how a refused entry leaves the
// task.
#include "ComTask.h"

#include "JsonText.h"
#include "VexoraV7.h"

#include "RequestFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using vextest::Entry;
using vextest::FakeG;
using vextest::Sent;
using ZELMARK::Fieldlink::ComTask;
using ZELMARK::Fieldlink::PROGTASK_AUTOON;
using ZELMARK::Fieldlink::PROGTASK_SELECT;
using ZELMARK::Fieldlink::PROGTASK_VALUE;

Json::Value u(unsigned n) { return Json::Value(Json::UInt(n)); }

struct Requests : ::testing::Test, vextest::RequestFixture {
    // Message numbers sent to the clients, in order.
    std::vector<int> messages() {
        std::vector<int> out;
        for (auto& t : sink.all()) {
            const Json::Value& msg = t.getRootValue()["INST"]["MSG"]["VAL"];
            for (const Json::Value& m : msg) out.push_back(m["NR"].asInt());
        }
        return out;
    }
};

TEST_F(Requests, DrainsTheQueueAndClearsTheRequestBit) {
    queue({{"$.SERV.FCT.MOQN.VAL", 1}});
    queue({{"$.SERV.FCT.MOQN.VAL", 0}});
    queueRaw(Json::Value(Json::arrayValue));  // no SET entries: taken and dropped
    task.vSetProgEvent();
    ASSERT_TRUE(task.u32Jobs & ComTask::JOB_PROGVALUE);
    task.vJobProgValue();
    EXPECT_EQ(task.u32Jobs & ComTask::JOB_PROGVALUE, 0u);
    EXPECT_FALSE(task.bProgEvent);
    EXPECT_FALSE(task.bQuandrelMode);
    EXPECT_EQ(paths(), (std::vector<std::string>{"$.SERV.FCT.MOQN.VAL", "$.SERV.FCT.MOQN.VAL"}));
    TALVERON::type_pTelegram left;
    EXPECT_FALSE(sendQueue.deQueue(left));
}

TEST_F(Requests, ServiceRequests) {
    const struct {
        const char* name;
        Entry entry;
        std::uint8_t meas;
        bool quandrel;
        bool handedOver;
        std::uint32_t jobs;
        std::vector<int> messages;
        std::vector<std::pair<int, std::string>> sent;  // destination, path
        bool quandrelAfter;
    } cases[] = {
        {"start", {"$.SERV.FCT.STST.VAL", 1}, ComTask::MEAS_STOPPED, false, false, 0x2, {898},
         {{2, "$.SERV.FCT.STST.VAL"}}, false},
        {"stop", {"$.SERV.FCT.STST.VAL", 1}, ComTask::MEAS_STARTED, false, false, 0x1, {897},
         {{2, "$.SERV.FCT.STST.VAL"}}, false},
        {"busy", {"$.SERV.FCT.STST.VAL", 1}, ComTask::MEAS_STARTING, false, false, 0, {}, {{2, "$.SERV.FCT.STST.VAL"}},
         false},
        {"zero", {"$.SERV.FCT.STST.VAL", 0}, ComTask::MEAS_STOPPED, false, false, 0, {}, {}, false},
        {"transparent", {"$.SERV.FCT.STST.VAL", 1}, ComTask::MEAS_STOPPED, false, true, 0, {1009},
         {{2, "$.SERV.FCT.STST.VAL"}}, false},
        {"qn start stopped", {"$.SERV.FCT.SSQN.VAL", 1}, ComTask::MEAS_STOPPED, false, false, 0x402, {898},
         {{2, "$.SERV.FCT.SSQN.VAL"}, {2, "$.SERV.FCT.MOQN.VAL"}}, true},
        {"qn start started", {"$.SERV.FCT.SSQN.VAL", 1}, ComTask::MEAS_STARTED, false, false, 0x400, {},
         {{2, "$.SERV.FCT.SSQN.VAL"}}, true},
        {"qn scan", {"$.SERV.FCT.SCQN.VAL", 1}, ComTask::MEAS_STOPPED, false, false, 0x400, {},
         {{2, "$.SERV.FCT.SCQN.VAL"}, {2, "$.SERV.FCT.MOQN.VAL"}}, true},
        {"qn scan in mode", {"$.SERV.FCT.SCQN.VAL", 1}, ComTask::MEAS_STOPPED, true, false, 0x400, {},
         {{2, "$.SERV.FCT.SCQN.VAL"}}, true},
        {"qn mode off", {"$.SERV.FCT.MOQN.VAL", 0}, ComTask::MEAS_STOPPED, true, false, 0, {},
         {{2, "$.SERV.FCT.MOQN.VAL"}}, false},
        {"file", {"$.SERV.STAT.MEAS.FILE.VAL", "m1"}, ComTask::MEAS_STOPPED, false, false, 0, {},
         {{3, "$.SERV.STAT.MEAS.FILE.VAL"}, {3, "$.DATA.DLE.DT.VAL"}}, false},
        {"not a function", {"$.SERV.FCT.XY.VAL", 1}, ComTask::MEAS_STOPPED, false, false, 0, {}, {}, false},
        {"not a key", {"$.SERV.XY.A.VAL", 1}, ComTask::MEAS_STOPPED, false, false, 0, {}, {}, false},
        {"not supported", {"$.MEMX.A.VAL", 1}, ComTask::MEAS_STOPPED, false, false, 0, {}, {}, false},
        {"data unknown", {"$.DATA.Q.VAL", 1}, ComTask::MEAS_STOPPED, false, false, 0, {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        task.u32Jobs = 0;
        task.u8MeasStatus = c.meas;
        task.bQuandrelMode = c.quandrel;
        task.bLineAway = c.handedOver;
        serve({c.entry});
        EXPECT_EQ(task.u32Jobs.load(), c.jobs);
        EXPECT_EQ(messages(), c.messages);
        std::vector<std::pair<int, std::string>> got;
        for (const Sent& s : sent()) got.emplace_back(s.destination, s.path);
        EXPECT_EQ(got, c.sent);
        EXPECT_EQ(task.bQuandrelMode, c.quandrelAfter);
    }
    sink.clear();
    task.bLineAway = false;
    task.u8MeasStatus = ComTask::MEAS_STOPPED;
    serve({{"$.SERV.FCT.STST.VAL", 1}});
    EXPECT_EQ(sink.lastSet("$.SERV.FCT.STST.VAL"), Json::Value(0)) << "answered with 0, the master keeps its value";
    EXPECT_TRUE(log.contains("ProgValue - Telegramm not supported!"));
    EXPECT_TRUE(log.contains("ProgValue - Error in Path SERV...!"));
    EXPECT_TRUE(log.contains("ProgValue - Error in Path SERV.FCT...!"));
    EXPECT_TRUE(log.contains("ProgValue - Error in Path Data...!"));
}

TEST_F(Requests, MemoryRequestsGoToTheDatabasesBetweenLockAndUnlock) {
    setBoth("$.MEM.DSEL.INP.AUT", 2);
    serve({{"$.MEM.DSEL.VAL", 3}});
    const std::vector<Sent> got = sent();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].destination, 3);
    EXPECT_EQ(got[0].value, u(0x80000002));
    EXPECT_EQ(got[1].destination, 8);
    EXPECT_EQ(got[1].path, "$.MEM.DSEL.VAL");
    EXPECT_EQ(got[1].value, 3);
    EXPECT_EQ(got[2].path, "$.MEM.DSEL.INP.AUT");
    EXPECT_EQ(got[2].value, 2);

    sink.clear();
    serve({{"$.MEM.SIZE.VAL", 9}});
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].destination, 8);
}

// A malformed entry is refused on its own: the rest of the batch and the
// next telegram are served, and instrument 0 is never programmed.
TEST_F(Requests, MalformedEntriesAreRefusedAndTheBatchGoesOn) {
    fakes({false});
    setBoth("$.DATA.G[0].GB.INP.AUT", 5);
    Json::Value good;
    good["DEST"]["PATH"] = "$.SERV.FCT.MOQN.VAL";
    good["VAL"] = 1;
    const char* const kBad[] = {
        R"({"DEST":{"PATH":5},"VAL":1})",
        R"({"DEST":{"PATH":"$.DATA.G[65536].GB.VAL"},"VAL":"x"})",
        R"({"DEST":{"PATH":"$.DATA.G[100].GB.VAL"},"VAL":"x"})",
        R"({"DEST":{"PATH":"$.DATA.G[x].GB.VAL"},"VAL":"x"})",
        R"({"DEST":{"PATH":"$.DATA.G[-1].GB.VAL"},"VAL":"x"})",
        R"({"DEST":{"PATH":"$.DATA.G[*].GB.VAL"},"VAL":"x"})",
        R"({"DEST":{"PATH":"$.DATA.G[?(@.ACT == true)].GB.VAL"},"VAL":"x"})",
        R"({"DEST":{"PATH":"$.DATA.G[0]..GB.VAL"},"VAL":"x"})",
        R"({"DEST":{"PATH":"$.DATA.G[0].GB.VAL"}})",
        R"({"DEST":{"PATH":"$.DATA.G[0].GB.VAL\n"},"VAL":"x"})",
        R"({"DEST":{"PATH":"DATA.G[0].GB.VAL"},"VAL":"x"})",
        R"({"DEST":{"PATH":"$"},"VAL":"x"})",
        R"({"DEST":{"PATH":"$.DATA.G"},"VAL":"x"})",
        R"({"DEST":{"PATH":"$.DATA.G[0"},"VAL":"x"})",
    };
    for (const char* bad : kBad) {
        SCOPED_TRACE(bad);
        sink.clear();
        task.bQuandrelMode = false;
        Json::Value entries(Json::arrayValue);
        Json::Value entry;
        ASSERT_TRUE(TALVERON::JSON::parse(bad, entry));
        entries.append(entry);
        entries.append(good);
        queueRaw(entries);
        queue({{"$.SERV.FCT.MOQN.VAL", 0}, {"$.SERV.FCT.MOQN.VAL", 1}});
        task.vSetProgEvent();
        ASSERT_NO_THROW(task.vJobProgValue());
        EXPECT_EQ(paths().size(), 3u);
        EXPECT_TRUE(task.bQuandrelMode);
        EXPECT_TRUE(steps->empty()) << "no instrument was asked";
        EXPECT_EQ(task.gList.u16GPrgIdx, 100);
        EXPECT_EQ(task.u32Jobs & ComTask::JOB_PROGVALUE, 0u);
    }
    EXPECT_TRUE(log.contains("ProgValue - entry 0 refused"));
}

TEST_F(Requests, AFailedStepLeavesTheTaskAsAFinishedRequestDoes) {
    fakes({false, false});
    auto* g = static_cast<FakeG*>(task.gList.ptAt(1));
    g->throwOnValue = true;
    setBoth("$.DATA.G[1].GB.INP.AUT", 5);
    task.u32Jobs = 0x4;
    task.u32DeferredJobs = 0x20000;
    serve({{"$.DATA.G[1].GB.VAL", "new"}, {"$.SERV.FCT.MOQN.VAL", 1}});
    EXPECT_EQ(task.gList.u16GPrgIdx, 100);
    EXPECT_EQ(task.u32Jobs.load(), 0x4u | 0x20000u) << "remembered word plus the deferred one";
    EXPECT_EQ(task.u32DeferredJobs, 0u);
    const std::vector<Json::Value> aut = [&] {
        std::vector<Json::Value> out;
        for (const Sent& s : sent())
            if (s.path == "$.DATA.G[1].GB.INP.AUT") out.push_back(s.value);
        return out;
    }();
    EXPECT_EQ(aut, (std::vector<Json::Value>{u(0x80000005), u(5)})) << "locked, then unlocked";
    EXPECT_TRUE(task.bQuandrelMode) << "the next entry was served";
    EXPECT_TRUE(log.contains("instrument step failed"));
}

TEST_F(Requests, ProgrammingOneInstrumentStepsAndIndices) {
    fakes({false, false, false, false});
    setBoth("$.DATA.G[3].M_[0].M[1].BE.INP.AUT", 7);
    auto* g = static_cast<FakeG*>(task.gList.ptAt(3));
    g->valueId = 0x10000 | 0x4;  // the device settings are read back next
    task.u32Jobs = 0x2000;
    serve({{"$.DATA.G[3].M_[0].M[1].BE.VAL", "x"}});
    const std::string path = "$.DATA.G[3].M_[0].M[1].BE.VAL";
    ASSERT_EQ(steps->size(), 3u);
    EXPECT_EQ((*steps)[0].task, PROGTASK_SELECT);
    EXPECT_EQ((*steps)[1].task, PROGTASK_VALUE);
    EXPECT_EQ((*steps)[2].task, PROGTASK_AUTOON);
    for (const auto& s : *steps) EXPECT_EQ(s.path, path);
    const std::vector<Sent> got = sent();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].path, "$.DATA.G[3].M_[0].M[1].BE.INP.AUT");
    EXPECT_EQ(got[0].value, u(0x80000007));
    EXPECT_EQ(got[1].destination, 1);
    EXPECT_EQ(got[2].destination, 3);
    EXPECT_EQ(got[3].destination, 3);
    EXPECT_EQ(task.gList.u16GPrgIdx, 100);
    EXPECT_EQ(task.gList.u16ErrIdx, 3);
    EXPECT_EQ(task.u32Jobs.load(), 0x2000u | 0x10004u) << "the remembered word with the deferred result bits";
    EXPECT_EQ(task.u32DeferredJobs, 0u);

    steps->clear();
    sink.clear();
    g->bOn = false;
    serve({{path, "x"}});
    EXPECT_TRUE(steps->empty());
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(log.contains("ProgValue - Device not Active!"));
    EXPECT_EQ(task.gList.u16GPrgIdx, 100);
}

// The batch holds the task mutex: a request that arrives meanwhile is
// flagged only after the queue was found empty, so the read-back after a
// programming step is not cut short by it.
TEST_F(Requests, ARequestArrivingDuringTheBatchIsFlaggedAfterIt) {
    fakes({false});
    auto* g = static_cast<FakeG*>(task.gList.ptAt(0));
    g->valueId = 0x10000;
    std::thread sender;
    std::atomic<bool> flaggedDuringBatch{false};
    g->onValue = [&] {
        sender = std::thread([&] {
            queue({{"$.SERV.FCT.MOQN.VAL", 1}});
            task.vSetProgEvent();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        flaggedDuringBatch = task.bProgEvent.load();
    };
    serve({{"$.DATA.G[0].GB.VAL", "x"}});
    sender.join();
    EXPECT_FALSE(flaggedDuringBatch);
    EXPECT_TRUE(task.bProgEvent) << "flagged once the batch let go";
    EXPECT_TRUE(task.u32Jobs & ComTask::JOB_PROGVALUE);
    task.vJobProgValue();
    EXPECT_TRUE(task.bQuandrelMode);
}

// Over the fake port: the instrument's protocol object checks the value,
// and the instrument gets the new device name.
TEST_F(Requests, ProgrammingReachesTheInstrument) {
    search({"00"});
    setBoth("$.DATA.G[0].ACT", true);
    setBoth("$.DATA.G[0].GB", vextest::parsed(R"({"VAL":"Box","INP":{"MODE":"A","DG":20,"AUT":5}})"));
    serve({{"$.DATA.G[0].GB.VAL", "Kessel"}});
    const auto got = programming.programmed(ZELMARK::Fieldlink::VexoraV7::INST_SETGB);
    ASSERT_TRUE(got);
    EXPECT_NE(got->instruction.find("Kessel"), std::string::npos) << got->instruction;
    EXPECT_EQ(sink.lastSet("$.DATA.G[0].GB.INP.AUT"), Json::Value(5.0)) << "automatic input on again";

    programming.clear();
    serve({{"$.DATA.G[0].GB.VAL", "Kessel|t0"}});
    EXPECT_TRUE(programming.received().empty()) << "refused before the wire";
    EXPECT_EQ(task.gList.u16GPrgIdx, 100);
}

// While the line is with the PC software nothing that reaches an
// instrument or the clock is served.
TEST_F(Requests, HandedOverLineRefusesInstrumentRequests) {
    fakes({true, true});
    task.bLineAway = true;
    const Entry kRefused[] = {
        {"$.DATA.G[0].GB.VAL", "x"},       {"$.DATA.DLE.ZYK.VAL", "00:10:00"}, {"$.DATA.DLE.AZ.VAL", "1"},
        {"$.DATA.DLE.REF.VAL", true},      {"$.DATA.DLE.UZ.VAL", "12:00:00"},  {"$.DATA.DLE.DA.VAL", "01.02.2024"},
        {"$.DATA.SV.REF.VAL", true},
    };
    for (const Entry& e : kRefused) {
        SCOPED_TRACE(e.first);
        sink.clear();
        serve({e});
        EXPECT_TRUE(steps->empty());
        EXPECT_TRUE(sent().empty());
        EXPECT_TRUE(setter->calls().empty());
    }
}

TEST_F(Requests, DataLoggerSettingsProgramEveryDataLoggingInstrument) {
    fakes({true, false, true});
    setBoth("$.DATA.DLE.AZ.INP.AUT", 1);
    task.gList.u16LoopIdx = 2;
    task.u32Jobs = 0x8;
    serve({{"$.DATA.DLE.AZ.VAL", "12.500"}});
    std::vector<std::string> programmed;
    for (const auto& s : *steps)
        if (s.task == PROGTASK_VALUE) programmed.push_back(s.path);
    EXPECT_EQ(programmed, (std::vector<std::string>{"$.DATA.G[0].DLE.AZ.VAL", "$.DATA.G[2].DLE.AZ.VAL"}));
    EXPECT_EQ(task.gList.u16LoopIdx, 2);
    EXPECT_EQ(task.u32Jobs.load(), 0x8u);
    EXPECT_EQ(task.gList.u16GPrgIdx, 100);
    const std::vector<std::string> p = paths();
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p.front(), "$.DATA.DLE.AZ.INP.AUT");
    EXPECT_EQ(p[p.size() - 6], "$.DATA.DLE.ZYK.VAL") << "the summary before the unlock";
    EXPECT_EQ(p.back(), "$.DATA.DLE.AZ.INP.AUT");

    steps->clear();
    sink.clear();
    serve({{"$.DATA.DLE.DT.VAL", "run7"}});
    ASSERT_EQ(sink.size(), 1u);
    EXPECT_EQ(sink.lastSet("$.SERV.STAT.MEAS.FILE.VAL"), "run7");
    EXPECT_EQ(sink.lastSet("$.DATA.DLE.DT.VAL"), "run7");

    sink.clear();
    serve({{"$.DATA.DLE.XX.VAL", "1"}});
    EXPECT_TRUE(steps->empty());
    EXPECT_TRUE(sent().empty());
}

TEST_F(Requests, RefreshResendsActThenDlThenTheSummary) {
    fakes({true, true});
    setBoth("$.DATA.G[0].ACT", true);
    setBoth("$.DATA.G[1].ACT", true);
    setBoth("$.DATA.G[0].DL", true);
    setBoth("$.DATA.G[1].DL", false);
    for (const char* path : {"$.DATA.SV.REF.VAL", "$.DATA.DLE.REF.VAL"}) {
        SCOPED_TRACE(path);
        sink.clear();
        serve({{path, true}});
        const std::vector<std::string> p = paths();
        const std::vector<std::string> head(p.begin(), p.begin() + 4);
        EXPECT_EQ(head, (std::vector<std::string>{"$.DATA.G[0].ACT", "$.DATA.G[1].ACT", "$.DATA.G[0].DL",
                                                  "$.DATA.G[1].DL"}));
        EXPECT_EQ(p[4], "$.DATA.DLE.ZYK.VAL");
        EXPECT_EQ(p.back(), path);
        EXPECT_EQ(sink.lastSet(path), false);
    }
    sink.clear();
    setBoth("$.DATA.SV.UV.INP.AUT", 3);
    serve({{"$.DATA.SV.UV.VAL", 1}});
    EXPECT_EQ(paths(), (std::vector<std::string>{"$.DATA.SV.UV.INP.AUT", "$.DATA.SV.UV.INP.AUT"}));
}

TEST_F(Requests, BoxClockAndDateGoThroughTheClockSetter) {
    serve({{"$.DATA.DLE.UZ.VAL", "12:30:45"}});
    ASSERT_EQ(setter->calls().size(), 1u);
    EXPECT_EQ(setter->calls()[0].tv_sec % 86400, 12 * 3600 + 30 * 60 + 45);
    serve({{"$.DATA.DLE.DA.VAL", "24.12.2026"}});
    ASSERT_EQ(setter->calls().size(), 2u);

    const Entry kHostile[] = {
        {"$.DATA.DLE.UZ.VAL", "12:30:45\n"}, {"$.DATA.DLE.UZ.VAL", "25:00:00"}, {"$.DATA.DLE.UZ.VAL", 5},
        {"$.DATA.DLE.DA.VAL", "31.02.2026"}, {"$.DATA.DLE.DA.VAL", "1.1.26; x"},
    };
    for (const Entry& e : kHostile) {
        SCOPED_TRACE(e.second.toStyledString());
        serve({e});
        EXPECT_EQ(setter->calls().size(), 2u);
    }
}

TEST_F(Requests, DataLoggerSummary) {
    const struct {
        const char* name;
        const char* g;  // the "G" list, JSON text
        Json::Value zyk, azv, azs;
    } cases[] = {
        {"equal", R"([{"DL":true,"DLE":{"ZYK":{"VAL":"00:10:00"},"AZV":{"VAL":4},"AZS":{"VAL":true}}},
                     {"DL":true,"DLE":{"ZYK":{"VAL":"00:10:00"},"AZV":{"VAL":4},"AZS":{"VAL":true}}}])",
         "00:10:00", u(4), true},
        {"different", R"([{"DL":true,"DLE":{"ZYK":{"VAL":"00:10:00"},"AZV":{"VAL":4},"AZS":{"VAL":true}}},
                         {"DL":true,"DLE":{"ZYK":{"VAL":"00:20:00"},"AZV":{"VAL":5},"AZS":{"VAL":false}}}])",
         "23:59:59", u(0), false},
        {"only data loggers", R"([{"DL":false,"DLE":{"ZYK":{"VAL":"00:20:00"}}},
                                 {"DL":true,"DLE":{"ZYK":{"VAL":"00:10:00"}}}])",
         "00:10:00", u(0), false},
        {"none", R"([{"DL":false}])", "23:59:59", u(0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        task.jMaster.getRootValue()["DATA"]["G"] = vextest::parsed(c.g);
        std::unique_ptr<TALVERON::Telegram> t(task.ptgGetDataDle());
        EXPECT_EQ(t->sdwDestination, 3);
        const auto at = [&](const std::string& path) {
            for (const Json::Value& e : t->getRootValue()["INST"]["SET"]["VAL"])
                if (e["DEST"]["PATH"] == Json::Value(path)) return TALVERON::JSON::toText(e["VAL"]);
            return std::string("missing");
        };
        EXPECT_EQ(at("$.DATA.DLE.ZYK.VAL"), TALVERON::JSON::toText(c.zyk));
        EXPECT_EQ(at("$.DATA.DLE.AZV.VAL"), TALVERON::JSON::toText(c.azv));
        EXPECT_EQ(at("$.DATA.DLE.AZS.VAL"), TALVERON::JSON::toText(c.azs));
    }
}

}  // namespace
