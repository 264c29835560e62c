// Templates, identification telegram and node builders of the display model.

#include "DefaultMaster.h"
#include "Disp.h"
#include "JsonForm.h"
#include "JsonText.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

using TALVERON::Telegram;
using TALVERON::JSON::toText;
using ZELMARK::Fieldlink::Disp;
using ZELMARK::Fieldlink::JsonForm;

namespace {

Json::Value json(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(TALVERON::JSON::parse(text, v)) << text;
    return v;
}

Json::Value loadMaster() {
    return vextest::defaultMaster();
}

// (path, compact value) of every SET entry, in order.
using Entries = std::vector<std::pair<std::string, std::string>>;

Entries setEntries(const Telegram& t) {
    Entries out;
    for (const Json::Value& e : t.getRootValue()["INST"]["SET"]["VAL"]) {
        if (e["DEST"]["PATH"].isNull()) continue;
        out.emplace_back(e["DEST"]["PATH"].asString(), toText(e["VAL"]));
    }
    return out;
}

// (path, mode) of every DEL entry, in order.
std::vector<std::pair<std::string, unsigned>> delEntries(const Telegram& t) {
    std::vector<std::pair<std::string, unsigned>> out;
    for (const Json::Value& e : t.getRootValue()["INST"]["DEL"]["VAL"]) {
        if (e["DEST"]["PATH"].isNull()) continue;
        out.emplace_back(e["DEST"]["PATH"].asString(), e["MODE"].asUInt());
    }
    return out;
}

// A display tree whose normal and battery variants differ, so that every
// template can be told from its neighbours.
const char* const kSmallDisp = R"({"DISP":{
  "ROWS":["G","TM","DL","SP","HP"],
  "GE":{"MEN":{"ROWS":["IPA","SNET","GTW","DL"]}},
  "SV":{"MEN":{"ROWS":["UV","UW","REF","AK1","AK2"]}},
  "G":{"MEN":{"MEN":[
    {"K":"g","M_":{"MEN":{"MEN":[
        {"K":"c","ROWS":["X","FM","Y"],"M":{"MEN":{"MEN":[{"K":"m"}]}}}]}},
     "A_":{"MEN":{"MEN":[{"K":"a","P":{"MEN":{"MEN":[{"K":"p","ROWS":[]}]}}}]}}},
    {"K":"gAkk","M_":{"MEN":{"MEN":[
        {"K":"cAkk","ROWS":[],"M":{"MEN":{"MEN":[{"K":"mAkk"}]}}}]}}}
  ]}}
}})";

struct DispFixture : ::testing::Test {
    Disp disp;
    TALVERON::type_pTelegram init(const Json::Value& master) {
        return disp.ptInit(master, "V1.02", "HW3", "SN0815");
    }
};

TEST_F(DispFixture, InitOnTheDefaultMasterJson) {
    const Json::Value master = loadMaster();
    TALVERON::type_pTelegram t = init(master);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->sdwFirstWord, 1);
    EXPECT_EQ(t->sdwDestination, 0);
    EXPECT_EQ(t->sdwThirdWord, 0);
    EXPECT_EQ(t->sdwLevel, 20);
    EXPECT_EQ(setEntries(*t), (Entries{{"$.DISP.HP.MEN.SV.VAL", R"("V1.02 HW3")"},
                                       {"$.DISP.HP.MEN.SN.VAL", R"("SN0815")"}}));

    // Every template is the file's node with its children dropped.
    const Json::Value& devices = master["DISP"]["G"]["MEN"]["MEN"];
    Json::Value g = devices[0], gAkk = devices[1];
    for (Json::Value* d : {&g, &gAkk}) {
        (*d)["M_"]["MEN"]["MEN"][0] = Json::Value();
        (*d)["A_"]["MEN"]["MEN"][0] = Json::Value();
    }
    EXPECT_EQ(Disp::jGStruct, g);
    EXPECT_EQ(Disp::jGAkkStruct, gAkk);
    EXPECT_NE(Disp::jGStruct, Disp::jGAkkStruct);
    Json::Value c = devices[0]["M_"]["MEN"]["MEN"][0];
    c["M"]["MEN"]["MEN"][0] = Json::Value();
    EXPECT_EQ(Disp::jM_Struct, c);
    EXPECT_EQ(Disp::jMStruct, devices[0]["M_"]["MEN"]["MEN"][0]["M"]["MEN"]["MEN"][0]);
    EXPECT_EQ(Disp::jMAkkStruct, devices[1]["M_"]["MEN"]["MEN"][0]["M"]["MEN"]["MEN"][0]);
    EXPECT_EQ(toText(Disp::jA_Struct), R"({"P":{"MEN":{"MEN":[null]}},"ROWS":["P"]})");
    EXPECT_EQ(toText(Disp::jPStruct), R"({"ROWS":[]})");
    EXPECT_EQ(toText(Disp::jMStruct["KK"]["MEN"]["CP_"]), R"({"VAL":false})");

    EXPECT_EQ(toText(Disp::j_ROWStruct), R"(["G","DL","SP","GE","SV","HP"])");
    EXPECT_EQ(toText(Disp::j_ROWStructTrans), R"(["GE","SV","HP"])");
    EXPECT_EQ(toText(Disp::j_GeROWStruct), R"(["DHCP","IPA","SNET","GTW"])");
    EXPECT_EQ(toText(Disp::j_GeROWStructDhcp), R"(["DHCP"])");
    EXPECT_EQ(toText(Disp::jM_ROWStruct), R"(["TYP","M","FM"])");
    EXPECT_EQ(Disp::u8FMidx, 2);
}

TEST_F(DispFixture, InitTakesFirstAndSecondMatchesAndFiltersRowLists) {
    init(json(kSmallDisp));
    EXPECT_EQ(toText(Disp::jGStruct), R"({"A_":{"MEN":{"MEN":[null]}},"K":"g","M_":{"MEN":{"MEN":[null]}}})");
    EXPECT_EQ(toText(Disp::jGAkkStruct), R"({"K":"gAkk","M_":{"MEN":{"MEN":[null]}}})");
    EXPECT_EQ(toText(Disp::jM_Struct), R"({"K":"c","M":{"MEN":{"MEN":[null]}},"ROWS":["X","FM","Y"]})");
    EXPECT_EQ(toText(Disp::jM_AkkStruct), R"({"K":"cAkk","M":{"MEN":{"MEN":[null]}},"ROWS":[]})");
    EXPECT_EQ(toText(Disp::jMStruct), R"({"K":"m"})");
    EXPECT_EQ(toText(Disp::jMAkkStruct), R"({"K":"mAkk"})");
    EXPECT_EQ(toText(Disp::jA_Struct), R"({"K":"a","P":{"MEN":{"MEN":[null]}}})");
    EXPECT_EQ(toText(Disp::jPStruct), R"({"K":"p","ROWS":[]})");
    EXPECT_EQ(toText(Disp::j_ROWStructTrans), R"(["TM","HP"])");
    EXPECT_EQ(toText(Disp::j_GeROWStructDhcp), R"(["DL"])");
    EXPECT_EQ(Disp::u8FMidx, 1);

    Json::Value master = json(kSmallDisp);
    master["DISP"]["GE"]["MEN"]["ROWS"] = json(R"(["IPA","SNET","GTW","APP"])");
    Disp other;
    other.ptInit(master, "a", "b", "c");
    EXPECT_EQ(toText(Disp::j_GeROWStructDhcp), R"(["APP"])");
}

TEST_F(DispFixture, InitWithoutTemplatesLeavesThemNullAndWarns) {
    vextest::LogCapture log;
    Json::Value master = json(kSmallDisp);
    master["DISP"]["G"]["MEN"]["MEN"].resize(1);  // no battery device
    master["DISP"]["G"]["MEN"]["MEN"][0]["M_"]["MEN"]["MEN"][0]["ROWS"] = json(R"(["X"])");
    master["DISP"].removeMember("GE");
    ASSERT_TRUE(init(master));
    EXPECT_EQ(Disp::jGAkkStruct, Disp::jGStruct);  // the normal node serves
    EXPECT_EQ(Disp::jM_AkkStruct, Disp::jM_Struct);
    EXPECT_TRUE(Disp::j_GeROWStruct.isNull());
    EXPECT_TRUE(Disp::j_GeROWStructDhcp.isNull());
    EXPECT_EQ(Disp::u8FMidx, 255);
    EXPECT_TRUE(log.contains("Disp: ptInit: no template at $.DISP.GE.MEN.ROWS"));
    EXPECT_TRUE(log.contains("Disp: ptInit: the connector rows hold no \"FM\" row"));

    Disp bare;
    ASSERT_TRUE(bare.ptInit(Json::Value(), "", "", ""));
    EXPECT_TRUE(Disp::jGStruct.isNull());
    EXPECT_TRUE(Disp::j_ROWStructTrans.isNull());
}

// The level choice of vAdd, vDeactivate and vDelete; 255 marks an absent level.
struct LevelCase {
    std::uint8_t g, c, m;
    const char* path;  // nullptr: nothing written
    const Json::Value* normal;
    const Json::Value* battery;
};

const LevelCase kLevels[] = {
    {255, 255, 255, nullptr, nullptr, nullptr},
    {2, 255, 255, "$.DISP.G.MEN.MEN[2]", &Disp::jGStruct, &Disp::jGAkkStruct},
    {0, 1, 255, "$.DISP.G.MEN.MEN[0].M_.MEN.MEN[1]", &Disp::jM_Struct, &Disp::jM_AkkStruct},
    {0, 1, 3, "$.DISP.G.MEN.MEN[0].M_.MEN.MEN[1].M.MEN.MEN[3]", &Disp::jMStruct, &Disp::jMAkkStruct},
    {4, 255, 3, nullptr, nullptr, nullptr},    // channel without its connector
    {255, 1, 255, nullptr, nullptr, nullptr},  // connector without its device
    {255, 1, 3, nullptr, nullptr, nullptr},
    {255, 255, 3, nullptr, nullptr, nullptr},
};

TEST_F(DispFixture, NodeBuildersWriteTheDeepestLevelGivenAndAdvanceOnlyOnAWrite) {
    init(json(kSmallDisp));
    vextest::LogCapture log;
    for (bool battery : {false, true}) {
        Telegram add(JsonForm::strDataInstrSetValRaw);
        Telegram deact(JsonForm::strDataInstrSetValRaw);
        Telegram del(JsonForm::strDataInstrDelValRaw);
        unsigned short iAdd = 0, iDeact = 0, iDel = 0;
        Entries wantAdd, wantDeact;
        std::vector<std::pair<std::string, unsigned>> wantDel;
        for (const LevelCase& lc : kLevels) {
            const unsigned short before = iAdd;
            Disp::vAdd(&add, iAdd, lc.g, lc.c, lc.m, battery);
            Disp::vDeactivate(&deact, iDeact, lc.g, lc.c, lc.m);
            Disp::vDelete(&del, iDel, lc.g, lc.c, lc.m, 1);
            const std::string where = std::to_string(lc.g) + "/" + std::to_string(lc.c) + "/" + std::to_string(lc.m);
            EXPECT_EQ(iAdd, before + (lc.path ? 1 : 0)) << where;
            if (!lc.path) continue;
            wantAdd.emplace_back(lc.path, toText(battery ? *lc.battery : *lc.normal));
            wantDeact.emplace_back(lc.path, "null");
            wantDel.emplace_back(lc.path, 1);
        }
        EXPECT_EQ(setEntries(add), wantAdd);
        EXPECT_EQ(setEntries(deact), wantDeact);
        EXPECT_EQ(delEntries(del), wantDel);
        EXPECT_EQ(iDeact, iAdd);
        EXPECT_EQ(iDel, iAdd);
    }
    EXPECT_TRUE(log.contains("Disp: vAdd: no node for 4/255/3, nothing written"));
    EXPECT_TRUE(log.contains("Disp: vDelete: no node for 255/1/255, nothing written"));
}

TEST_F(DispFixture, OutputModuleBuilders) {
    init(json(kSmallDisp));
    vextest::LogCapture log;
    Telegram add(JsonForm::strDataInstrSetValRaw);
    Telegram deact(JsonForm::strDataInstrSetValRaw);
    unsigned short iAdd = 0, iDeact = 0;
    const struct {
        std::uint8_t g, a, p;
    } calls[] = {{1, 255, 255}, {1, 2, 255}, {1, 2, 3}, {1, 255, 3}, {255, 2, 255}};
    for (const auto& c : calls) {
        Disp::vAddA(&add, iAdd, c.g, c.a, c.p);
        Disp::vDeactivateA(&deact, iDeact, c.g, c.a, c.p);
    }
    const std::string module = "$.DISP.G.MEN.MEN[1].A_.MEN.MEN[2]";
    const std::string port = module + ".P.MEN.MEN[3]";
    EXPECT_EQ(setEntries(add), (Entries{{module, toText(Disp::jA_Struct)}, {port, toText(Disp::jPStruct)}}));
    EXPECT_EQ(setEntries(deact), (Entries{{module, "null"}, {port, "null"}}));
    EXPECT_EQ(iAdd, 2);
    EXPECT_EQ(iDeact, 2);
    EXPECT_TRUE(log.contains("Disp: vAddA_: " + module));
    EXPECT_TRUE(log.contains("Disp: vAddA: " + port));
    EXPECT_TRUE(log.contains("Disp: vDeacivateA_: " + module));
    EXPECT_TRUE(log.contains("Disp: vDeacivateA: " + port));
    EXPECT_TRUE(log.contains("Disp: vAddA: no node for 1/255/3, nothing written"));
}

TEST(DispRows, PortRowsByKind) {
    vextest::LogCapture log;
    Telegram t(JsonForm::strDataInstrSetValRaw);
    unsigned short idx = 0;
    for (char kind : {'R', 'D', 'T', 'X'}) Disp::vSetPortRows(&t, idx, 0, 1, static_cast<std::uint8_t>(idx), kind);
    const std::string base = "$.DISP.G.MEN.MEN[0].A_.MEN.MEN[1].P.MEN.MEN[";
    EXPECT_EQ(setEntries(t), (Entries{{base + "0].ROWS", R"(["TREL","VREL","INV","STAT","CONT","REL"])"},
                                      {base + "1].ROWS", R"(["TDAC","VDAC","AACT","AA","ACH"])"},
                                      {base + "2].ROWS", R"(["VTRN"])"},
                                      {base + "3].ROWS", "[]"}}));
    EXPECT_EQ(idx, 4);
    EXPECT_TRUE(log.contains("Disp: vSetPortRows: " + base + "2].ROWS - [\"VTRN\"]"));
}

TEST(DispRows, ChannelCompensationByCode) {
    Telegram t(JsonForm::strDataInstrSetValRaw);
    unsigned short idx = 0;
    const struct {
        const char* code;
        bool value;
    } calls[] = {{"CP", true}, {"CT", false}, {"C", true}, {"", true}, {"CJ", true}, {"XP", false}};
    for (const auto& c : calls) Disp::vSetChanComp(&t, idx, 300, 1, 2, c.code, c.value);
    const std::string base = "$.DISP.G.MEN.MEN[300].M_.MEN.MEN[1].M.MEN.MEN[2].KK.MEN.";
    EXPECT_EQ(setEntries(t), (Entries{{base + "CP_.VAL", "true"}, {base + "CT_.VAL", "false"},
                                      {base + "CP_.VAL", "false"}}));
    EXPECT_EQ(idx, 3);
}

TEST(DispRows, SupplyValueLines) {
    vextest::LogCapture log;
    Telegram t(JsonForm::strDataInstrSetValRaw);
    unsigned int idx = 0;
    const struct {
        int which;
        long value;
        std::uint8_t flags;
    } calls[] = {{Disp::DISP_DATA_UV, 1234, 0},   {Disp::DISP_DATA_UW, -5, 0},   {Disp::DISP_DATA_UU, 1234, 0x80},
                 {Disp::DISP_DATA_UC, 0, 0x7F},   {Disp::DISP_DATA_II, 7, 0x81}, {Disp::DISP_DATA_IO, 100000, 0},
                 {Disp::DISP_DATA_ST, -1234, 0},  {7, 1, 0},                     {-1, 1, 0}};
    for (const auto& c : calls) Disp::vMenSVLine(static_cast<Disp::DISP_DATA>(c.which), c.value, c.flags, &t, idx);
    EXPECT_EQ(setEntries(t), (Entries{{"$.DATA.SV.UV.VAL", R"("12.34")"},
                                      {"$.DATA.SV.UW.VAL", R"("-0.05")"},
                                      {"$.DATA.SV.UU.VAL", R"("----")"},
                                      {"$.DATA.SV.UC.VAL", R"("0.00")"},
                                      {"$.DATA.SV.II.VAL", R"("----")"},
                                      {"$.DATA.SV.IO.VAL", R"("1000.00")"},
                                      {"$.DATA.SV.ST.VAL", R"("-12.34")"}}));
    EXPECT_EQ(idx, 7u);
    EXPECT_TRUE(log.contains("Disp: vMenSVLine: no supply value 7, nothing written"));
}

TEST_F(DispFixture, NetworkRowsFollowDhcp) {
    init(json(kSmallDisp));
    const struct {
        bool dhcp, app;
        const char* rows;
    } cases[] = {{true, true, R"(["DL","APP"])"},
                 {true, false, R"(["DL"])"},
                 {false, false, R"(["IPA","SNET","GTW","DL"])"},
                 {false, true, R"(["IPA","SNET","GTW","DL","APP"])"}};
    for (const auto& c : cases) {
        TALVERON::type_pTelegram t = Disp::ptSwitchDhcp(c.dhcp, c.app);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->sdwFirstWord, 1);
        EXPECT_EQ(setEntries(*t), (Entries{{"$.DISP.GE.MEN.ROWS", c.rows}})) << c.dhcp << c.app;
    }
    EXPECT_EQ(toText(Disp::j_GeROWStruct), R"(["IPA","SNET","GTW","DL"])");  // the template stays
}

TEST(DispSupplyRows, BatteryRowsAreRemovedFromTheLastRefOn) {
    const struct {
        const char* rows;  // "$.DISP.SV.MEN.ROWS", or nullptr for none
        std::vector<unsigned> deleted;
    } cases[] = {
        {R"(["UV","UW","REF","AK1","AK2"])", {4, 3, 2}},
        {R"(["UV","REF","AK1","REF","LZ"])", {4, 3}},
        {R"(["UV","UW","REF"])", {2}},
        {R"(["UV","UW","AK1"])", {}},  // no "REF": nothing goes
        {R"([])", {}},
        {R"("UV")", {}},
        {nullptr, {}},
    };
    for (const auto& c : cases) {
        Json::Value master;
        if (c.rows) master["DISP"]["SV"]["MEN"]["ROWS"] = json(c.rows);
        TALVERON::type_pTelegram t = Disp::ptDeactivateSVakku(master);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->sdwFirstWord, 1);
        std::vector<std::pair<std::string, unsigned>> want;
        for (unsigned i : c.deleted) want.emplace_back("$.DISP.SV.MEN.ROWS[" + std::to_string(i) + "]", 0);
        EXPECT_EQ(delEntries(*t), want) << (c.rows ? c.rows : "none");
    }
}

}  // namespace
