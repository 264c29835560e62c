// Bus jobs of the version-7 protocol object against a scripted port: the
// exact instruction texts sent and the words of the result telegram.
#include "VexoraV7.h"

#include "Clock.h"
#include "ExceptionLog.h"

#include "FakeClock.h"
#include "FakeComPort.h"
#include "FakeProtocolServices.h"
#include "InstrumentModel.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ZELMARK::Fieldlink;
using TALVERON::JSON::JSONObject;
using TALVERON::Telegram;
using vextest::WireReply;
using Texts = std::vector<std::string>;

constexpr int kNoData = static_cast<int>(0x80000000u);
constexpr std::uint64_t kNow = 45296780;  // 12:34:56.78 UTC
const std::string kTime = "12:34:56.78";

struct Jobs : ::testing::Test {
    vextest::LogCapture log;
    vextest::FakeProtocolServices services;
    std::shared_ptr<vextest::FakeClock> clock = std::make_shared<vextest::FakeClock>(kNow);
    vextest::FakeComPort port;
    std::shared_ptr<vextest::InstrumentModel> model = std::make_shared<vextest::InstrumentModel>();
    JSONObject master{R"({"DATA":{"G":[{"A_CT":2,"M_":[{},{},{"AVER":"D6.1"},{"AVER":"A1"}],)"
                      R"("CMP":{"LD":{"INP":{"AUT":5}},"TK":{"INP":{"AUT":6}}}}]}})"};
    std::unique_ptr<VexoraV7> v7;
    std::string address = "01";

    Jobs() {
        TALVERON::setDefaultClock(clock);
        port.attach("01", model);
        port.attach("80", model);
        v7 = std::make_unique<VexoraV7>(&port, &master);
    }
    ~Jobs() override {
        v7.reset();
        TALVERON::setDefaultClock(nullptr);
    }
    std::unique_ptr<Telegram> run(TASKS job, std::uint8_t m_ = 0xff, std::uint16_t limit = 0) {
        return std::unique_ptr<Telegram>(v7->ptgSetTask(address, 0, m_, 0xff, job, limit));
    }
    Texts sent() {
        Texts out;
        for (const auto& e : port.exchanges()) out.push_back(e.instruction);
        return out;
    }
    // The last n instructions sent.
    Texts last(std::size_t n) {
        const Texts all = sent();
        return Texts(all.end() - static_cast<long>(std::min(n, all.size())), all.end());
    }
    // The SET entries (path -> value) of a result.
    static std::map<std::string, Json::Value> entries(const Telegram& t) {
        std::map<std::string, Json::Value> out;
        for (const Json::Value& e : t.getRootValue()["INST"]["SET"]["VAL"]) {
            if (e["DEST"]["PATH"].isString()) out[e["DEST"]["PATH"].asString()] = e["VAL"];
        }
        return out;
    }
};

// Memory block replies: flags, then "B" and the block number.
WireReply block(int number, std::vector<std::string> lines = {}) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "k0B%06d", number);
    return WireReply::data(std::move(lines), tail);
}

TEST_F(Jobs, InstructionsAndResultWordsOfEveryJob) {
    model->answer("f9P19", {"S"});
    model->answer("f3s", {"scan"});
    model->on("y.*", [](vextest::InstrumentModel&, const boost::smatch&) { return block(0); });
    services.mem().oldest = 7;
    const struct {
        TASKS job;
        std::uint8_t m_;
        Texts sent;
        int id;
        int destination;
    } cases[] = {
        {TASK_STOP, 0xff, {"X"}, 0x8000000, kNoData},
        {TASK_START, 0xff, {"S2"}, 0x8000000, kNoData},
        {TASK_STATUS, 0xff, {"f9P19"}, 0x4, 0},  // stopped
        {TASK_MEAS, 0xff, {"f1P18"}, 0x8000000, kNoData},
        {TASK_QUASCAN, 0xff, {"f3s"}, 0, 0},
        {TASK_SETTIME, 0xff, {"f3T" + kTime}, 0x8000000, kNoData},
        {TASK_SYNCTIME, 0xff, {"f4T" + kTime}, 0x8000000, kNoData},
        {TASK_INIT, 0xff, {"X", "f3T" + kTime, "C04", "f6k3", "f5k-5"}, 0x8000000, kNoData},
        {TASK_PROGG, 0xff, {"f1P19", "f2P19", "P50", "f4P19", "f5P19"}, 0x8000000, kNoData},
        {TASK_PROGM_, 0, {"f1t7", "f4P15"}, 0x8000000, kNoData},
        {TASK_SENSORMENU, 0xff, {}, 0, kNoData},  // empty menu table
        {TASK_PROGM_I, 2, {"E0020P64"}, 0, 0},  // the fixed range line is decoded
        {TASK_PROGM_I, 3, {}, 0, 0},  // analog connector: built without asking
        {TASK_PROGM_I, 1, {}, 0, kNoData},  // no AVER
        {TASK_PROGM, 0xff, {"P15"}, 0x8000000, kNoData},
        {TASK_PROGA_, 0xff, {"i00f5t0", "i01f5t0"}, 0x8000000, kNoData},
        {TASK_PROGA, 0xff, {"f3P19"}, 0x8000000, kNoData},
        {TASK_MEMSTART, 0xff, {"y000000P04"}, 0x8000000, kNoData},
        {TASK_MEMREAD, 0xff, {"y+000000P04"}, 0x8000000, kNoData},
        {TASK_MEMSTOP, 0xff, {"y+000000P04", "C04"}, 0x8000000, kNoData},
        {TASK_MEMBREAK, 0xff, {"y+000000P04", "C04"}, 0x8000000, kNoData},
        {TASK_MEMOLDEST, 0xff, {}, 7, kNoData},
        {TASK_MEMLIMIT, 0xff, {}, 0x8000000, 0},  // below the limit
        {static_cast<TASKS>(0x800), 0xff, {}, 0, kNoData},  // no such job
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.job) + " m_ " + std::to_string(c.m_));
        const std::size_t before = port.exchanges().size();
        auto result = run(c.job, c.m_);
        const Texts all = sent();
        EXPECT_EQ(Texts(all.begin() + static_cast<long>(before), all.end()), c.sent);
        EXPECT_EQ(result->getID(), c.id);
        EXPECT_EQ(result->getRootValue()["INST"]["CID"].asInt(), c.id);
        EXPECT_EQ(result->sdwDestination, c.destination);
        EXPECT_EQ(result->sdwFirstWord, 1);
        EXPECT_EQ(result->sdwLevel, 20);
    }
    EXPECT_TRUE(log.contains("VexoraV7: TASK_PROGM_I: No AVER of B:1!"));
    EXPECT_EQ(v7->mapSensorMenu.count(2), 1u) << "a digital connector gets its sensor menu";
    EXPECT_TRUE(log.contains("VexoraV7: No new data. Mark telegram as unusable!"));
    EXPECT_TRUE(log.contains("VexoraV7: Answer for Id-"));
    EXPECT_TRUE(log.contains("ptgSetTask-Telegramm id: "));
    EXPECT_EQ(services.comp().resets, (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(model->clock(), kTime);
    EXPECT_EQ(model->settings(), (std::map<std::string, std::string>{{"f5k", "-5"}, {"f6k", "3"}}));
}

TEST_F(Jobs, TablesFollowTheJob) {
    model->answer("f9P19", {"S"});
    run(TASK_STATUS);
    EXPECT_EQ(VexoraV7::JsTabId, JSONTAB_G);
    const JsonForm* form = VexoraV7::sptJform.get();
    run(TASK_STATUS);
    EXPECT_EQ(VexoraV7::sptJform.get(), form) << "kept while the table stays";
    run(TASK_MEAS);
    EXPECT_EQ(VexoraV7::JsTabId, JSONTAB_MEAS);
    EXPECT_EQ(VexoraV7::sptJform->mapInstr, JsonForm(JSONTAB_MEAS).mapInstr);
    run(TASK_STOP);
    EXPECT_EQ(VexoraV7::JsTabId, JSONTAB_MEAS) << "jobs without a table keep it";
}

TEST_F(Jobs, FailedSendsAndRefusals) {
    const struct {
        TASKS job;
        std::function<void()> script;
        int id;
        const char* line;
    } cases[] = {
        {TASK_STOP, [&] { port.pushError(ComPort::ERR_TIMEOUT); }, static_cast<int>(0x81000000u),
         "VexoraV7: Task 1, SendReceiveError"},
        {TASK_START, [&] { port.pushError(ComPort::ERR_CRC); }, static_cast<int>(0x80800000u),
         "VexoraV7: Task 2, SendReceiveError"},
        {TASK_STOP, [&] { port.pushReply(WireReply::data({"E1"})); }, static_cast<int>(0x80000000u),
         "VexoraV7: Task 1, Instr 0, G 01 error!"},
        // The accepted steps before leave their no-data bit.
        {TASK_INIT, [&] { model->refuse("C04"); }, static_cast<int>(0x88000000u),
         "VexoraV7: Task 8000, Instr 24, G 01 error!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        c.script();
        auto result = run(c.job);
        EXPECT_EQ(result->getID(), c.id);
        EXPECT_EQ(result->sdwDestination, 0);
        EXPECT_TRUE(log.contains(c.line));
    }
    EXPECT_EQ(last(3), (Texts{"X", "f3T" + kTime, "C04"})) << "init stops at the refusal";
    EXPECT_TRUE(log.contains("VexoraV7: Decode Error 16777216!"));
    EXPECT_TRUE(log.contains("VexoraV7: Decode Error 8388608!"));
    EXPECT_EQ(port.reconnects(), 0u) << "port errors do not reconnect";
}

TEST_F(Jobs, InterruptedJobsStopAndSayWhy) {
    v7->vInterrupt();
    auto progg = run(TASK_PROGG);
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(log.contains("VexoraV7: TASK_PROGG interrupted!"));
    EXPECT_EQ(progg->sdwDestination, kNoData);

    model->answer("f1P18", {"HEAD", "0.0;1.5"});
    auto meas = run(TASK_MEAS);
    EXPECT_EQ(sent(), Texts{"f1P18"});
    EXPECT_EQ(meas->getID(), static_cast<int>(0x80000000u));
    EXPECT_TRUE(log.contains("VexoraV7: ResponseDecode interrupted!"));
    EXPECT_TRUE(log.contains("VexoraV7: Task 8, Instr 3, G 01 interrupted!"));

    auto stop = run(TASK_STOP);
    EXPECT_EQ(stop->getID(), 0x8000000) << "stop, start and status replies are read while interrupted";
    v7->vClearInterrupt();
}

TEST_F(Jobs, CompensationValuesBeforeTheMeasuredValues) {
    vextest::FakeCompensate& comp = services.comp();
    comp.press.fetch[0] = {CompensateService::FETCH_NEW, "1013"};
    comp.temp.fetch[0] = {CompensateService::FETCH_NEW, "0215"};
    comp.r.fetch[0] = {CompensateService::FETCH_NEW, "7"};
    model->answer("f1P18", {"HEAD", "0.0;1.5"});

    auto first = run(TASK_MEAS);
    EXPECT_EQ(sent(), (Texts{"f3g1013", "f4g0215", "f5g7", "f1P18"}));
    EXPECT_EQ(comp.press.listeners, (std::map<std::uint16_t, std::uint32_t>{{0, 5}}));
    EXPECT_EQ(comp.temp.listeners, (std::map<std::uint16_t, std::uint32_t>{{0, 6}}));
    auto written = entries(*first);
    EXPECT_EQ(written["$.DATA.G[0].CMP.LD.INP.AUT"], Json::Value(Json::Int64(0)));
    EXPECT_EQ(written["$.DATA.G[0].CMP.TK.INP.AUT"], Json::Value(Json::Int64(0)));
    EXPECT_EQ(first->getID(), 0) << "the accepted values' no-data bit is cleared";
    EXPECT_EQ(first->sdwDestination, 0);

    // The sources went quiet: the automatic-input words come back.
    comp.press.fetch.clear();
    comp.temp.fetch.clear();
    comp.r.fetch.clear();
    auto second = run(TASK_MEAS);
    EXPECT_EQ(sent().back(), "f1P18");
    EXPECT_EQ(sent().size(), 5u);
    written = entries(*second);
    EXPECT_EQ(written["$.DATA.G[0].CMP.LD.INP.AUT"], Json::Value(Json::Int64(5)));
    EXPECT_EQ(written["$.DATA.G[0].CMP.TK.INP.AUT"], Json::Value(Json::Int64(6)));
    EXPECT_TRUE(comp.press.listeners.empty());
    EXPECT_TRUE(comp.temp.listeners.empty());

    // A source of its own sends nothing for that channel; addresses from 80 send nothing at all.
    comp.press.sources.insert(0);
    comp.press.fetch[0] = {CompensateService::FETCH_NEW, "1013"};
    comp.r.fetch[0] = {CompensateService::FETCH_NEW, "7"};
    run(TASK_MEAS);
    EXPECT_EQ(last(2), (Texts{"f5g7", "f1P18"}));
    EXPECT_TRUE(v7->stMailBox.bSrcPress);
    address = "80";
    run(TASK_MEAS);
    EXPECT_EQ(last(2), (Texts{"f1P18", "f1P18"}));
    EXPECT_FALSE(v7->stMailBox.bSrcPress);
}

TEST_F(Jobs, MemoryBlockLoop) {
    vextest::FakeMemV7& mem = services.mem();
    // The same block again asks for the next one; the loop runs up to limit + 1 passes.
    v7->iLastBlock = 3;
    port.pushReply(block(3, {"01.01.16;10:00:00;1.0"}));
    port.pushReply(block(4));
    auto result = run(TASK_MEMREAD, 0xff, 1);
    EXPECT_EQ(sent(), (Texts{"y+000000P04", "y+000001P04"}));
    EXPECT_TRUE(log.contains("VexoraV7: Mem-Error, TID: 67108864! Next block."));
    EXPECT_TRUE(log.contains("VexoraV7: Block Nr. 0 in Decode"));
    EXPECT_EQ(result->getID(), 0x4000000 | 0x8000000);
    EXPECT_EQ(v7->ulBlockAck, 0u);
    EXPECT_EQ(mem.calls.back(), "vWaitDecode");

    // Limit 0: one block.
    v7->iLastBlock = 3;
    port.pushReply(block(3, {"x"}));
    run(TASK_MEMREAD, 0xff, 0);
    EXPECT_EQ(sent().size(), 3u);
    EXPECT_EQ(v7->ulBlockAck, 1u);

    // A reply for another exchange repeats the block.
    port.pushReply(WireReply::withFault(WireReply::Fault::WrongId));
    auto wrong = run(TASK_MEMREAD, 0xff, 5);
    EXPECT_EQ(sent().back(), "y+000001P04");
    EXPECT_EQ(v7->ulBlockAck, 0u);
    EXPECT_TRUE(log.contains("VexoraV7: Mem-Error, TID: 536870912! Repeat block."));
    EXPECT_EQ(port.reconnects(), 1u);
    EXPECT_EQ(wrong->getID(), static_cast<int>(0xA0000000u));

    // An interrupted block is asked again next time, without an error.
    v7->vInterrupt();
    port.pushReply(block(9, {"x"}));
    auto interrupted = run(TASK_MEMREAD, 0xff, 5);
    EXPECT_TRUE(log.contains("VexoraV7: Mem-Interruption, TID: 0! Repeat interrupted block."));
    EXPECT_EQ(interrupted->getID(), 0);
    v7->vClearInterrupt();
}

TEST_F(Jobs, MemoryStartAndEnd) {
    vextest::FakeMemV7& mem = services.mem();
    mem.calls.clear();
    model->on("y.*", [](vextest::InstrumentModel&, const boost::smatch&) { return block(0); });
    run(TASK_MEMSTART);
    EXPECT_EQ(v7->iReadMode, MemV7Service::DECMODE_HEADER);
    EXPECT_EQ(v7->iLastBlock, -1);
    EXPECT_EQ(mem.calls, (Texts{"vStart 01 0", "vWaitDecode"}));

    mem.calls.clear();
    v7->ulBlockAck = 1;
    run(TASK_MEMSTOP);
    EXPECT_EQ(last(2), (Texts{"y+000001P04", "C04"}));
    EXPECT_EQ(mem.calls, (Texts{"vWaitDecode", "vFlush 01", "vWaitDecode", "vStop 01"}));
    EXPECT_EQ(v7->iReadMode, MemV7Service::DECMODE_LASTBLOCK);

    mem.calls.clear();
    v7->ulBlockAck = 1;
    run(TASK_MEMBREAK);
    EXPECT_EQ(mem.calls, (Texts{"vWaitDecode", "vStop 01"})) << "a break does not flush";

    // Both sends failing fail the job in its send; one is enough to pass.
    port.pushError(ComPort::ERR_TIMEOUT);
    port.pushError(ComPort::ERR_TIMEOUT);
    EXPECT_EQ(run(TASK_MEMSTOP)->getID() & 0x80000000u, 0x80000000u);
    EXPECT_TRUE(log.contains("VexoraV7: Task 40, SendReceiveError"));
    port.pushError(ComPort::ERR_TIMEOUT);
    auto half = run(TASK_MEMSTOP);
    EXPECT_EQ(half->getID(), 0x1000000 | 0x8000000);

    services.mem().limitReached = true;
    auto limit = run(TASK_MEMLIMIT);
    EXPECT_EQ(limit->getID(), 0);
    EXPECT_EQ(limit->sdwDestination, 0);
}

TEST_F(Jobs, SensorMenuDialogue) {
    model->answer("E0020P63", {"a=12.5"});
    model->answer("E0020P61", {"M1", "i00 Menu"});
    run(TASK_PROGM_I, 2);  // a digital connector: its menu is made
    auto menu = run(TASK_SENSORMENU);
    // A changed parameter line asks for the configuration at once.
    EXPECT_EQ(last(2), (Texts{"E0020P63", "E0020P61"}));
    auto written = entries(*menu);
    EXPECT_EQ(written["$.DATA.G[0].M_[2].FM.ICNT"], Json::Value(Json::Int64(1)));
    EXPECT_EQ(written["$.DATA.G[0].M_[2].FM.ICHG"], Json::Value(true));
    EXPECT_EQ(written["$.DATA.G[0].MCHG"], Json::Value(true));
    EXPECT_EQ(menu->getID(), 0);
    EXPECT_EQ(v7->mapSensorMenu.at(2).ubSensorGetStatus(), 5);

    // A fresh menu whose configuration request fails ends its dialogue.
    v7->mapSensorMenu.at(2).vSensorStartMenue(2);
    model->silence("E0020P61");
    auto failed = run(TASK_SENSORMENU);
    EXPECT_EQ(last(2), (Texts{"E0020P63", "E0020P61"}));
    EXPECT_EQ(failed->getID(), static_cast<int>(0x80000000u | 0x4e0000u | 0x1000000u));
    EXPECT_TRUE(log.contains("VexoraV7: SendReceiveError INST_DIGICONF!"));
}

TEST_F(Jobs, ProgrammingRequestWithoutPathAnswersNothing) {
    Telegram request(JsonForm::strDataInstrSetValRaw);
    std::unique_ptr<Telegram> answer(v7->ptgSetTask(address, &request, PROGTASK_VALUE));
    EXPECT_EQ(answer->sdwDestination, kNoData);
    EXPECT_EQ(answer->getID(), 0);
    EXPECT_EQ(v7->u32InstrNr, VexoraV7::INST_NONE);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(v7->u8Test(200), 25);
}

TEST(JobFailure, IsRethrownWithTheOperation) {
    struct BrokenPort : vextest::FakeComPort {
        bool bSendReceive(const std::string&, const std::string&) override { throw std::runtime_error("port gone"); }
    };
    vextest::FakeProtocolServices services;
    BrokenPort port;
    JSONObject master;
    VexoraV7 v7(&port, &master);
    std::string address = "01";
    try {
        delete v7.ptgSetTask(address, 0, 0xff, 0xff, TASK_STOP, 0);
        ADD_FAILURE() << "no throw";
    } catch (const TALVERON::ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "VexoraV7::ptgSetTask() failed");
        EXPECT_EQ(e.cause(), "port gone");
    }
    EXPECT_EQ(v7.stMailBox.ptgResult, nullptr) << "the half-built telegram is gone";
}

TEST(RateIndex, Table) {
    const std::pair<unsigned short, unsigned char> cases[] = {{3, 0},   {25, 0},  {10, 1},   {50, 2}, {100, 3},
                                                              {400, 4}, {500, 4}, {1000, 5}, {0, 255}, {7, 255}};
    for (const auto& [rate, index] : cases) EXPECT_EQ(VexoraV7::u8VexV6GetWrIdx(rate), index) << rate;
}

}  // namespace
