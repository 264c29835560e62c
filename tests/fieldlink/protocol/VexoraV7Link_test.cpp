// Instrument object and jobs over the real link: the UART on a
// pseudo-terminal whose other side is the instrument emulator with a model
// of a version-7 instrument.
#include "VexoraG.h"
#include "VexoraV7.h"

#include "Clock.h"
#include "ComPort.h"
#include "Compensate.h"
#include "JsonForm.h"
#include "Singleton.h"
#include "JsonText.h"
#include "com.h"

#include "EmulatedLink.h"
#include "FakeClock.h"
#include "FakeProtocolServices.h"
#include "InstrumentEmulator.h"
#include "InstrumentModel.h"
#include "InstrumentProgramming.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ZELMARK::Fieldlink;
using TALVERON::JSON::JSONObject;
using TALVERON::Telegram;
using Texts = std::vector<std::string>;

constexpr int kNoData = static_cast<int>(0x80000000u);

struct OverTheLink : ::testing::Test, vextest::EmulatedLink {
    vextest::LogCapture log;
    vextest::FakeProtocolServices services;
    JSONObject master{R"({"DATA":{"G":[{}]}})"};
    VexoraG g;
    std::string address = "01";

    OverTheLink() : EmulatedLink(200) {}
    std::unique_ptr<Telegram> run(TASKS job) { return std::unique_ptr<Telegram>(g.ptgSetTask(0xff, 0xff, job, 0)); }
    Texts received() { return model->instructions(); }
    // The SET entries of a telegram by path.
    static std::map<std::string, Json::Value> entries(const Telegram& t) {
        std::map<std::string, Json::Value> out;
        for (const Json::Value& e : t.getRootValue()["INST"]["SET"]["VAL"]) {
            if (e["DEST"]["PATH"].isString()) out[e["DEST"]["PATH"].asString()] = e["VAL"];
        }
        return out;
    }
};

TEST_F(OverTheLink, InitialisesAFoundInstrument) {
    ASSERT_TRUE(port->bIsOpen());
    ASSERT_TRUE(g.bInit(port.get(), address, 0, &master));
    EXPECT_TRUE(g.bCheckActive());
    EXPECT_TRUE(g.bCheckDlFlag());
    auto init = run(TASK_INIT);
    EXPECT_EQ(received(), (Texts{"t0", "X", "f3T12:34:56.78", "C04", "f6k3", "f5k-5"}));
    EXPECT_EQ(init->getID(), 0x8000000);
    EXPECT_EQ(init->sdwDestination, kNoData);
    EXPECT_EQ(model->clock(), "12:34:56.78");
    EXPECT_EQ(model->settings(), (std::map<std::string, std::string>{{"f5k", "-5"}, {"f6k", "3"}}));

    run(TASK_START);
    EXPECT_TRUE(model->running());
    run(TASK_STOP);
    EXPECT_FALSE(model->running());
    clock->advance(1000);
    run(TASK_SYNCTIME);
    EXPECT_EQ(received().back(), "f4T12:34:57.78");
    EXPECT_EQ(emulator.rejectedFrames(), 0u);
}

TEST_F(OverTheLink, RefusedSettingEndsTheInit) {
    model->refuse("f5k.*");
    model->refuse("C04");
    ASSERT_TRUE(g.bInit(port.get(), address, 0, &master));
    auto init = run(TASK_INIT);
    EXPECT_EQ(received(), (Texts{"t0", "X", "f3T12:34:56.78", "C04"}));
    EXPECT_EQ(init->getID(), static_cast<int>(0x88000000u)) << "failed, after accepted steps";
    EXPECT_EQ(init->sdwDestination, 0);
    EXPECT_TRUE(log.contains("VexoraV7: Task 8000, Instr 24, G 01 error!"));

    model->answer("C04", {});  // accepted again
    init = run(TASK_INIT);
    const Texts all = received();
    EXPECT_EQ(Texts(all.end() - 5, all.end()), (Texts{"X", "f3T12:34:56.78", "C04", "f6k3", "f5k-5"}));
    EXPECT_EQ(model->settings(), (std::map<std::string, std::string>{{"f6k", "3"}})) << "a refused setting changes nothing";
    EXPECT_TRUE(log.contains("VexoraV7: Task 8000, Instr 32, G 01 error!"));
}

TEST_F(OverTheLink, SilenceAndOtherVersions) {
    std::string silent = "02";
    VexoraG nobody;
    EXPECT_FALSE(nobody.bInit(port.get(), silent, 1, &master));
    EXPECT_TRUE(log.contains("VexoraG G02: Init no Answer 02!"));

    auto old = std::make_shared<vextest::InstrumentModel>("V6.30");
    emulator.attach("03", old);
    std::string six = "03";
    VexoraG other;
    EXPECT_FALSE(other.bInit(port.get(), six, 2, &master));
    EXPECT_TRUE(log.contains("VexoraG G03: 03 is not V7!"));

    ASSERT_TRUE(g.bInit(port.get(), address, 0, &master));
    model->silence("S2");
    auto start = run(TASK_START);
    EXPECT_EQ(start->getID(), static_cast<int>(0x81000000u));
    EXPECT_TRUE(log.contains("VexoraV7: Task 2, SendReceiveError"));
    auto stop = run(TASK_STOP);
    EXPECT_EQ(stop->getID(), 0x8000000) << "the link recovers";
}

// A source instrument at 01 (pressure, temperature and R points on
// connector 0) and a listening one at 02, both on the emulator, with the
// real compensation relay between them.
struct Relay : OverTheLink {
    std::shared_ptr<vextest::InstrumentModel> listener = std::make_shared<vextest::InstrumentModel>("V7.04");
    Compensate* relay = nullptr;
    VexoraG source, listening;
    std::string listenerAddress = "02";

    Relay() {
        CompensateService::vInstallDefault();
        relay = TALVERON::Singleton<Compensate>::getInstance();
        emulator.attach("02", listener);
        TALVERON::JSON::parse(R"({"DATA":{"G":[{"M_":[{"M":[{"AP":0},{"AP":1},{"AP":2}]}]},)"
                              R"({"M_":[{"M":[{}]}],"CMP":{"LD":{"INP":{"AUT":5}},"TK":{"INP":{"AUT":6}}}}]}})",
                              master.getRootValue());
        for (const auto& [m, name] : {std::pair<std::uint8_t, std::string>{0, "*P"}, {1, "*T"}, {2, "*R"}}) {
            std::string kind = name;
            relay->vAddCompList(0, 0, m, kind);
        }
    }
    // The protocol objects hold references of their own; the last one gone deletes the relay.
    ~Relay() override { TALVERON::Singleton<Compensate>::releaseInstance(); }
    std::unique_ptr<Telegram> meas(VexoraG& g) { return std::unique_ptr<Telegram>(g.ptgSetTask(0xff, 0xff, TASK_MEAS, 0)); }
};

TEST_F(Relay, SourceValuesReachTheListeningInstrument) {
    ASSERT_TRUE(source.bInit(port.get(), address, 0, &master));
    ASSERT_TRUE(listening.bInit(port.get(), listenerAddress, 1, &master));
    model->setMeasuredValues({"0.0;1013", "0.1;21,5", "0.2;1,25"});
    listener->setMeasuredValues({"0.0;7"});

    meas(listening);  // the source has stored no value yet
    EXPECT_EQ(listener->instructions(), (Texts{"t0", "f1P18"}));

    auto measured = meas(source);
    EXPECT_EQ(received(), (Texts{"t0", "f1P18"})) << "a source is sent nothing";
    EXPECT_EQ(entries(*measured)["$.DATA.G[0].M_[0].M[1].MV.MW.VAL"], "21.5");

    auto relayed = meas(listening);
    Texts sent = listener->instructions();
    EXPECT_EQ(Texts(sent.begin() + 2, sent.end()), (Texts{"f3g01013", "f4g00215", "f5g00125", "f1P18"}));
    EXPECT_EQ(listener->compensation(),
              (std::map<std::string, std::string>{{"f3g", "01013"}, {"f4g", "00215"}, {"f5g", "00125"}}));
    auto written = entries(*relayed);
    EXPECT_EQ(written["$.DATA.G[1].CMP.LD.INP.AUT"], Json::Value(Json::Int64(0))) << "automatic input off";
    EXPECT_EQ(written["$.DATA.G[1].CMP.TK.INP.AUT"], Json::Value(Json::Int64(0)));
    EXPECT_EQ(written["$.DATA.G[1].M_[0].M[0].MV.MW.VAL"], "7");
    EXPECT_EQ(relayed->getID(), 0) << "the accepted values leave no no-data bit";
    EXPECT_EQ(relay->u32GetAutGListenerP(1), 5u);
    EXPECT_EQ(relay->u32GetAutGListenerT(1), 6u);

    // Unchanged values are not sent again; a changed one is.
    model->setMeasuredValues({"0.0;1020", "0.1;21,5", "0.2;1,25"});
    meas(source);
    meas(listening);
    sent = listener->instructions();
    EXPECT_EQ(Texts(sent.begin() + 6, sent.end()), (Texts{"f3g01020", "f1P18"}));

    // The source is gone: the automatic inputs come back.
    relay->vReset(0);
    auto restored = meas(listening);
    written = entries(*restored);
    EXPECT_EQ(written["$.DATA.G[1].CMP.LD.INP.AUT"], Json::Value(Json::Int64(5)));
    EXPECT_EQ(written["$.DATA.G[1].CMP.TK.INP.AUT"], Json::Value(Json::Int64(6)));
    EXPECT_FALSE(relay->bTestGListenerP(1));
    EXPECT_FALSE(relay->bTestGListenerT(1));
    EXPECT_EQ(listener->instructions().back(), "f1P18");
    EXPECT_EQ(emulator.rejectedFrames(), 0u);
}

// A programming request for one instrument, in the three steps the bus
// task runs: the selection, the value, the automatic input on again.
TEST_F(OverTheLink, ProgrammingRequestChangesTheInstrument) {
    vextest::InstrumentProgramming instrument;
    instrument.install(*model);
    ASSERT_TRUE(TALVERON::JSON::parse(R"({"DATA":{"G":[{"ACT":true,"M_":[{},{"ACT":true,"M":[{},{},
        {"ACT":true,"BEZ":{"KB":{"VAL":"old","INP":{"MODE":"A","DG":20,"AUT":2147483653}}}}]}]}]}})",
                                      master.getRootValue()));
    ASSERT_TRUE(g.bInit(port.get(), address, 0, &master));
    const std::string path = "$.DATA.G[0].M_[1].M[2].BEZ.KB.VAL";
    const auto step = [&](const Json::Value& value, PROGTASKS task) {
        Telegram request(JsonForm::strDataInstrSetValRaw);
        request.getRootValue()["INST"]["SET"]["VAL"][0]["DEST"]["PATH"] = path;
        request.getRootValue()["INST"]["SET"]["VAL"][0]["VAL"] = value;
        return std::unique_ptr<Telegram>(g.ptgSetTask(&request, task));
    };

    auto select = step("Kessel \xC2\xB0" "C", PROGTASK_SELECT);
    auto written = entries(*select);
    EXPECT_EQ(written["$.CLNT.DATA.M_I"], Json::Value(Json::UInt(1)));
    EXPECT_EQ(written["$.CLNT.DATA.MI"], Json::Value(Json::UInt(2)));
    auto value = step("Kessel \xC2\xB0" "C", PROGTASK_VALUE);
    ASSERT_TRUE(instrument.programmed(VexoraV7::INST_SETBEZKB));
    EXPECT_EQ(instrument.programmed(VexoraV7::INST_SETBEZKB)->instruction, "E0012f2$Kessel \xF8" "C\r");
    EXPECT_EQ(value->getID(), 0x80000) << "the channel's settings are read back next";
    EXPECT_EQ(value->sdwDestination, kNoData) << "a programmed value is answered by its read-back";
    auto on = step("Kessel \xC2\xB0" "C", PROGTASK_AUTOON);
    written = entries(*on);
    EXPECT_EQ(written["$.DATA.G[0].M_[1].M[2].BEZ.KB.INP.AUT"], Json::Value(5.0));

    // Refused by the instrument: the stored value comes back, the refusal waits in the queue.
    instrument.refuse(VexoraV7::INST_SETBEZKB);
    auto refused = step("Kessel 2", PROGTASK_VALUE);
    EXPECT_EQ(entries(*refused)[path], "old");
    EXPECT_EQ(g.uiGetVexError(), 30000u);
    EXPECT_EQ(instrument.programmed(VexoraV7::INST_SETBEZKB)->instruction, "E0012f2$Kessel \xF8" "C\r");

    // Refused before the wire: nothing reaches the instrument.
    const std::size_t before = received().size();
    auto hostile = step("Kessel|X", PROGTASK_VALUE);
    EXPECT_EQ(received().size(), before);
    EXPECT_EQ(entries(*hostile)[path], "old");
    EXPECT_EQ(emulator.rejectedFrames(), 0u);
}

// A channel comment may begin with a comment function ("*J", "*P", "*T",
// "*R"), as the instrument's syntax has it; a '*' anywhere else, on any other
// key, or framing and control characters never reach the instrument.
TEST_F(OverTheLink, ChannelCommentCarriesItsCommentFunction) {
    vextest::InstrumentProgramming instrument;
    instrument.install(*model);
    ASSERT_TRUE(TALVERON::JSON::parse(R"({"DATA":{"G":[{"ACT":true,"GB":{"VAL":"Box"},"M_":[{},{"ACT":true,"M":[{},{},
        {"ACT":true,"BEZ":{"KB":{"VAL":"old","INP":{"MODE":"A","DG":20}}},"BE":{"DIM":{"VAL":"mA"}}}]}]}]}})",
                                      master.getRootValue()));
    ASSERT_TRUE(g.bInit(port.get(), address, 0, &master));
    const std::string comment = "$.DATA.G[0].M_[1].M[2].BEZ.KB.VAL";
    const auto program = [&](const std::string& path, const std::string& value) {
        Telegram request(JsonForm::strDataInstrSetValRaw);
        request.getRootValue()["INST"]["SET"]["VAL"][0]["DEST"]["PATH"] = path;
        request.getRootValue()["INST"]["SET"]["VAL"][0]["VAL"] = value;
        return std::unique_ptr<Telegram>(g.ptgSetTask(&request, PROGTASK_VALUE));
    };

    for (const std::string value : {"*Tabc", "*JKessel 1", "*P", "*R"}) {
        SCOPED_TRACE(value);
        instrument.clear();
        auto answer = program(comment, value);
        const auto got = instrument.received();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].instruction, "E0012f2$" + value + "\r");
        EXPECT_FALSE(got[0].refused);
        EXPECT_EQ(answer->getID(), 0x80000) << "the channel's settings are read back next";
        EXPECT_EQ(answer->sdwDestination, kNoData);
    }

    const std::string dimension = "$.DATA.G[0].M_[1].M[2].BE.DIM.VAL";
    const std::string name = "$.DATA.G[0].GB.VAL";
    const struct {
        std::string path, value, present;
    } refused[] = {
        {comment, "*Xabc", "old"},  {comment, "*tabc", "old"},   {comment, "*", "old"},
        {comment, "**T", "old"},    {comment, "a*Tbc", "old"},   {comment, "*T*x", "old"},
        {comment, "*T|x", "old"},   {comment, "|*Tx", "old"},    {comment, "*T\rx", "old"},
        {comment, "*T\nx", "old"},  {comment, "*T\x01", "old"},  {comment, "*\x01T", "old"},
        {dimension, "*Tabc", "mA"},  // a '*' only where a comment begins
        {name, "*Tabc", "Box"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path + " = " + c.value);
        const std::size_t before = received().size();
        auto answer = program(c.path, c.value);
        EXPECT_EQ(received().size(), before) << "nothing sent";
        EXPECT_EQ(entries(*answer)[c.path], c.present);
        EXPECT_EQ(answer->sdwDestination, 0);
    }
    EXPECT_EQ(emulator.rejectedFrames(), 0u);
}

}  // namespace
