// Status, scan and measured-value replies decoded into the SET entries of
// the job's result telegram, through the jobs that ask for them.
#include "VexoraV7.h"

#include "JsonText.h"

#include "FakeComPort.h"
#include "FakeProtocolServices.h"
#include "InstrumentModel.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ZELMARK::Fieldlink;
using TALVERON::JSON::JSONObject;
using TALVERON::Telegram;
using Entries = std::vector<std::pair<std::string, Json::Value>>;

Json::Value json(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(TALVERON::JSON::parse(text, v)) << text;
    return v;
}

const std::string kCh = "$.DATA.G[0].M_[0].M[0].";
const std::string kDispCh = "$.DISP.G.MEN.MEN[0].M_.MEN.MEN[0].M.MEN.MEN[0].KK.MEN.";

// What a line without compensation fields ends with, for channel path `ch`
// and display path `disp`.
Entries defaults(const std::string& ch, const std::string& disp) {
    return {
        {ch + "MV.MVF.CT", false},   {ch + "MV.MVF.CT_", false},  {ch + "MV.CT.VAL", Json::Value()},
        {disp + "CT_.VAL", false},   {ch + "MV.MVF.CP", false},   {ch + "MV.MVF.CP_", false},
        {ch + "MV.CP.VAL", Json::Value()}, {disp + "CP_.VAL", false}, {ch + "MV.MVF.MT", false},
        {ch + "MV.CJ.VAL", Json::Value()},
    };
}

struct Decoders : ::testing::Test {
    vextest::LogCapture log;
    vextest::FakeProtocolServices services;
    vextest::FakeComPort port;
    std::shared_ptr<vextest::InstrumentModel> model = std::make_shared<vextest::InstrumentModel>();
    // Connector 0: channels with 2 and 1 decimals and one without; connector 1: one channel.
    JSONObject master{R"({"DATA":{"G":[{"M_":[{"M":[{"AP":2},{"AP":1},{}]},{"M":[{"AP":0},null]}]}]}})"};
    std::unique_ptr<VexoraV7> v7;
    std::string address = "01";

    Decoders() {
        port.attach("01", model);
        v7 = std::make_unique<VexoraV7>(&port, &master);
    }
    std::unique_ptr<Telegram> run(TASKS job) {
        return std::unique_ptr<Telegram>(v7->ptgSetTask(address, 0, 0xff, 0xff, job, 0));
    }
    // The SET entries of a result, in order (the template's own entry 0 has no path).
    static Entries entries(const Telegram& t) {
        Entries out;
        for (const Json::Value& e : t.getRootValue()["INST"]["SET"]["VAL"]) {
            if (e["DEST"]["PATH"].isString()) out.emplace_back(e["DEST"]["PATH"].asString(), e["VAL"]);
        }
        return out;
    }
    std::unique_ptr<Telegram> meas(std::vector<std::string> lines) {
        model->setMeasuredValues(std::move(lines));
        return run(TASK_MEAS);
    }
};

TEST_F(Decoders, StatusStoppedAndRunning) {
    // A stopped instrument offers "Start", a measuring one ("S...") "Stop".
    auto stopped = run(TASK_STATUS);
    EXPECT_EQ(entries(*stopped), (Entries{{"$.DATA.G[0].FCT.STST.T", "Start"},
                                          {"$.DATA.G[0].FCT.STST.ID", Json::Value(Json::Int64(697))}}));
    EXPECT_EQ(stopped->getID(), 0);
    EXPECT_EQ(stopped->sdwDestination, 0);

    model->bRunning = true;
    auto running = run(TASK_STATUS);
    EXPECT_EQ(entries(*running), (Entries{{"$.DATA.G[0].FCT.STST.T", "Stop"},
                                          {"$.DATA.G[0].FCT.STST.ID", Json::Value(Json::Int64(704))}}));
    EXPECT_EQ(running->getID(), 0x4);
}

TEST_F(Decoders, ScanAnswerIsStoredAsUtf8Text) {
    model->answer("f3s", {"VEX \xF8" "C \xE4", "2"});
    auto scan = run(TASK_QUASCAN);
    EXPECT_EQ(entries(*scan), (Entries{{"$.DATA.G[0].TRAN.RESP", "VEX \xC2\xB0" "C \xC3\xA4\r\n2\r\n"}}));
    EXPECT_EQ(scan->getID(), 0);
    EXPECT_TRUE(log.contains("VexoraV7: TASK_QUASCAN bInterruption:0"));
}

TEST_F(Decoders, FullLineGivesTheExactEntries) {
    vextest::FakeCompensate& comp = services.comp();
    comp.press.sources.insert(0);
    comp.press.points.insert({0, 0});
    auto result = meas({"0.0;12,5;13.0;11;12.0;5;10:00:00;01.01.16;09:00:00;02.01.16;OHW;T.21,5;P:1013;J.22,0"});
    const Entries want = {
        {kCh + "MV.MW.VAL", "12.50"},
        {kCh + "MV.MAW.VAL", "13.00"},
        {kCh + "MV.MIW.VAL", "11.00"},
        {kCh + "MV.MTW.VAL", "12.00"},
        {kCh + "MV.N.VAL", Json::Value(Json::Int64(5))},
        {kCh + "MV.MAZ.VAL", "10:00:00"},
        {kCh + "MV.MAD.VAL", "01.01.16"},
        {kCh + "MV.MIZ.VAL", "09:00:00"},
        {kCh + "MV.MID.VAL", "02.01.16"},
        {kCh + "MV.STF.VAL", json(R"(["O","H"])")},
        {kCh + "MV.MVF.KAL", true},
        {kCh + "MV.MVF.REL", false},
        {kCh + "MV.MVF.MT", false},
        {kCh + "MV.MVF.CT", false},  // "T." : shown on the instrument
        {kDispCh + "CT_.VAL", true},
        {kCh + "MV.MVF.CT_", true},
        {kCh + "MV.CT.VAL", "21.5"},
        {kCh + "MV.MVF.CP", true},
        {kCh + "MV.MVF.CP_", false},
        {kCh + "MV.CP.VAL", "1013"},
        {kCh + "MV.MVF.MT", true},  // the cold-junction field decides the flag
        {kCh + "MV.CJ.VAL", "22.0"},
    };
    EXPECT_EQ(entries(*result), want);
    EXPECT_EQ(result->getID(), 0);
    EXPECT_EQ(comp.press.stored, (std::map<std::uint16_t, std::string>{{0, "12.50"}})) << "the formatted value";
    EXPECT_TRUE(log.contains("Alarm: Set: g0 m_0 m0 val0"));
    EXPECT_EQ(v7->stMailBox.u8M_, 0);
    EXPECT_EQ(v7->stMailBox.u8M, 0);
}

// A measured-values line writes through a SET list of its own; the next
// job's entries go to the next job's telegram.
TEST_F(Decoders, TheNextJobWritesItsOwnTelegram) {
    auto values = meas({"0.0;12,5"});
    const Entries written = entries(*values);
    ASSERT_FALSE(written.empty());
    auto status = run(TASK_STATUS);
    EXPECT_EQ(entries(*status), (Entries{{"$.DATA.G[0].FCT.STST.T", "Start"},
                                         {"$.DATA.G[0].FCT.STST.ID", Json::Value(Json::Int64(697))}}));
    EXPECT_EQ(entries(*values), written);
}

TEST_F(Decoders, ShortLinesQuotedTextsAndEmptyFields) {
    const struct {
        const char* name;
        std::string line;
        Entries head;  // before the defaults of a line without compensation fields
        std::string ch = kCh;
        std::string disp = kDispCh;
    } cases[] = {
        {"short line, no decimals", "1.0;7", {{"$.DATA.G[0].M_[1].M[0].MV.MW.VAL", "7"}},
         "$.DATA.G[0].M_[1].M[0].", "$.DISP.G.MEN.MEN[0].M_.MEN.MEN[1].M.MEN.MEN[0].KK.MEN."},
        {"field 0 only", "0.0", {}},
        {"a channel without decimals", "0.2;3,25", {{"$.DATA.G[0].M_[0].M[2].MV.MW.VAL", "3.25"}},
         "$.DATA.G[0].M_[0].M[2].", "$.DISP.G.MEN.MEN[0].M_.MEN.MEN[0].M.MEN.MEN[2].KK.MEN."},
        {"quoted text stays text", "0.0;\"--\xF8--\";\"x\"",
         {{kCh + "MV.MW.VAL", "\"--\xC2\xB0--\""}, {kCh + "MV.MAW.VAL", "\"x\""}}},
        // The closing ";" ends field 10 (empty) and opens none.
        {"an empty field keeps the later ones in place", "0.0;;13;;;;;;;;;",
         {{kCh + "MV.MW.VAL", ""}, {kCh + "MV.MAW.VAL", "13.00"}, {kCh + "MV.MIW.VAL", ""},
          {kCh + "MV.MTW.VAL", ""}, {kCh + "MV.N.VAL", Json::Value(Json::Int64(0))}, {kCh + "MV.MAZ.VAL", ""},
          {kCh + "MV.MAD.VAL", ""}, {kCh + "MV.MIZ.VAL", ""}, {kCh + "MV.MID.VAL", ""},
          {kCh + "MV.STF.VAL", json("[]")}, {kCh + "MV.MVF.KAL", false}, {kCh + "MV.MVF.REL", false},
          {kCh + "MV.MVF.MT", false}}},
        {"status letters", "0.0;1;2;3;4;5;6;7;8;9;  Fhl RM",
         {{kCh + "MV.MW.VAL", "1.00"}, {kCh + "MV.MAW.VAL", "2.00"}, {kCh + "MV.MIW.VAL", "3.00"},
          {kCh + "MV.MTW.VAL", "4.00"}, {kCh + "MV.N.VAL", Json::Value(Json::Int64(5))}, {kCh + "MV.MAZ.VAL", "6"},
          {kCh + "MV.MAD.VAL", "7"}, {kCh + "MV.MIZ.VAL", "8"}, {kCh + "MV.MID.VAL", "9"},
          {kCh + "MV.STF.VAL", json(R"(["F","h","l"])")}, {kCh + "MV.MVF.KAL", false},
          {kCh + "MV.MVF.REL", true}, {kCh + "MV.MVF.MT", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = meas({c.line});
        Entries want = c.head;
        for (auto& e : defaults(c.ch, c.disp)) want.push_back(e);
        EXPECT_EQ(entries(*result), want);
        EXPECT_EQ(result->getID(), 0);
    }
    EXPECT_FALSE(log.contains("Alarm: Set")) << "no H or L, no alarm";
}

TEST_F(Decoders, StatusLettersStandInForTheRValue) {
    vextest::FakeCompensate& comp = services.comp();
    comp.r.sources.insert(0);
    comp.r.points.insert({0, 1});
    const std::pair<const char*, const char*> cases[] = {
        {"U", "-65001"}, {"O", "65001"}, {"-", "65535"}, {"UO", "65001"}, {"F", "5.5"}, {"", "5.5"}};
    for (const auto& [letters, stored] : cases) {
        SCOPED_TRACE(letters);
        meas({std::string("0.1;5,5;;;;;;;;;") + letters});
        EXPECT_EQ(comp.r.stored[0], stored);
    }
    // Another channel's letters leave the R value alone.
    comp.r.stored.clear();
    meas({"0.0;1;;;;;;;;;U"});
    EXPECT_TRUE(comp.r.stored.empty());
    // Empty and quoted values are not relayed; the letters still are.
    meas({"0.1;;;;;;;;;;"});
    EXPECT_TRUE(comp.r.stored.empty());
    meas({"0.1;\"----\";;;;;;;;;O"});
    EXPECT_EQ(comp.r.stored[0], "65001");
}

TEST_F(Decoders, OnlyTheFirstSourceChannelOfAPointGetsTheValue) {
    vextest::FakeCompensate& comp = services.comp();
    for (auto* channel : {&comp.press, &comp.temp, &comp.r}) {
        channel->sources.insert(0);
        channel->points.insert({0, 0});
    }
    comp.temp.points.insert({0, 1});
    meas({"0.0;1", "0.1;2,5"});
    EXPECT_EQ(comp.press.stored, (std::map<std::uint16_t, std::string>{{0, "1.00"}}));
    EXPECT_EQ(comp.temp.stored, (std::map<std::uint16_t, std::string>{{0, "2.5"}}));
    EXPECT_TRUE(comp.r.stored.empty());

    // Not a source this time: nothing is relayed.
    comp.press.sources.clear();
    comp.temp.sources.clear();
    comp.r.sources.clear();
    comp.press.stored.clear();
    comp.temp.stored.clear();
    meas({"0.0;9"});
    EXPECT_TRUE(comp.press.stored.empty());
    EXPECT_TRUE(comp.temp.stored.empty());
}

TEST_F(Decoders, LinesNamingNoChannelAreSkipped) {
    auto result = meas({"0.9;1", "255.0;1", "0.255;1", "-1.0;1", "1.1;1", "2.0;1", "", "x;1", "0.1;4"});
    Entries want = {{"$.DATA.G[0].M_[0].M[0].MV.MW.VAL", "1.00"}};  // "x" reads as 0.0
    for (auto& e : defaults(kCh, kDispCh)) want.push_back(e);
    want.push_back({"$.DATA.G[0].M_[0].M[1].MV.MW.VAL", "4.0"});
    for (auto& e : defaults("$.DATA.G[0].M_[0].M[1].", "$.DISP.G.MEN.MEN[0].M_.MEN.MEN[0].M.MEN.MEN[1].KK.MEN.")) {
        want.push_back(e);
    }
    EXPECT_EQ(entries(*result), want) << "the lines after a bad one are decoded";
    EXPECT_EQ(result->getID(), 0);
    for (const char* field : {"0.9", "255.0", "0.255", "-1.0", "1.1", "2.0", ""}) {
        EXPECT_TRUE(log.contains(std::string("VexoraV7: DecodeMeas: no channel [") + field + "] in G0, line skipped"))
            << field;
    }
}

TEST_F(Decoders, ChangedConfigurationDiscardsTheValues) {
    model->setHeaderTail("k1");
    auto result = meas({"0.0;1"});
    EXPECT_TRUE(entries(*result).empty());
    EXPECT_EQ(static_cast<std::uint32_t>(result->getID()), 0x80000000u | 0x4e0000u | 0x8u);
}

}  // namespace
