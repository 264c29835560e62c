// Connector decoders: list, identity, range lists, removal of connectors
// that did not report; the exact SET and DEL entries and the image after
// they are applied.
#include "StructureFixture.h"

#include "InstrumentStructure.h"

namespace {

using namespace structtest;
using vextest::WireReply;

constexpr int kNoData = static_cast<int>(0x80000000u);

struct Connectors : Structure {};

TEST_F(Connectors, ListedZeroAndThreeEmptiesOneAndTwoAndDeletesTheRest) {
    seed(R"({"ACT":true,"M_":[{"ACT":true,"AVER":"D7"},{"ACT":true},{"ADR":null},{"ACT":false},{"ACT":true},)"
         R"({"ACT":false}]})");
    v7->mapSensorMenu[1];
    v7->mapSensorMenu[4];
    model->answer("f1t7", {"0;T\\D7;A\\0;D\\2", "3;T\\V5;A\\3;D\\1"});
    model->answer("f4P15", {"HEAD"});
    auto t = run(TASK_PROGM_, 0, 0xff);
    EXPECT_EQ(sets(*t), (Texts{
                            "0 $.DATA.G[0].M_[0].AVER = \"D7\"",
                            "1 $.DATA.G[0].M_[0].MA = 0",
                            "2 $.DATA.G[0].M_[0].MDI = 2",
                            "3 $.DATA.G[0].M_[1] = <M_ empty>",
                            "4 $.DISP.G.MEN.MEN[0].M_.MEN.MEN[1] = null",
                            "5 $.DATA.G[0].M_[2] = <M_ empty>",
                            "6 $.DISP.G.MEN.MEN[0].M_.MEN.MEN[2] = null",
                            "7 $.DATA.G[0].M_[3] = <M_ active>",
                            "8 $.DISP.G.MEN.MEN[0].M_.MEN.MEN[3] = {\"disp\":\"M_\"}",
                            "9 $.DATA.G[0].M_[3].ADR = \"M013\"",
                            "10 $.DATA.G[0].M_[3].AVER = \"V5\"",
                            "11 $.DATA.G[0].M_[3].MA = 3",
                            "12 $.DATA.G[0].M_[3].MDI = 1",
                            "13 $.DATA.G[0].M_CT = 4",
                            "14 $.DATA.G[0].MCHG = true",
                        }));
    EXPECT_EQ(dels(*t), (Texts{
                            "0 $.DATA.G[0].M_[1] 1",
                            "1 $.DATA.G[0].M_[5] 0",
                            "2 $.DISP.G.MEN.MEN[0].M_.MEN.MEN[5] 0",
                            "3 $.DATA.G[0].M_[4] 0",
                            "4 $.DISP.G.MEN.MEN[0].M_.MEN.MEN[4] 0",
                        }));
    EXPECT_EQ(v7->mapSensorMenu.size(), 0u) << "menus of emptied and deleted connectors go";
    apply(*t);
    const Json::Value& m_ = device()["M_"];
    ASSERT_EQ(m_.size(), 4u);
    EXPECT_EQ(m_[1], JsonForm::jGetDeviceNode(DEVICENODE_M_, false)) << "DEL (mode 1) ran before the SET";
    EXPECT_EQ(m_[2], JsonForm::jGetDeviceNode(DEVICENODE_M_, false));
    EXPECT_TRUE(m_[3]["ACT"].asBool());
    EXPECT_EQ(m_[3]["ADR"], "M013");
    EXPECT_EQ(m_[3]["AVER"], "V5");
    EXPECT_EQ(device()["M_CT"].asInt(), 4);
}

TEST_F(Connectors, DisplayNodesByAddressBand) {
    const struct {
        const char* address;
        Texts display;
    } cases[] = {
        {"01", {"$.DISP.G.MEN.MEN[0].M_.MEN.MEN[0] = {\"disp\":\"M_\"}"}},
        {"85", {}},
        {"95", {"$.DISP.G.MEN.MEN[0].M_.MEN.MEN[0] = {\"disp\":\"M_ akku\"}"}},
    };
    model->answer("f1t7", {"0;T\\D7"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        seed(R"({"M_":[{"ACT":false}]})");
        address = c.address;
        auto t = run(TASK_PROGM_, 0, 0xff);
        EXPECT_EQ(setsAt(*t, "DISP"), c.display);
        EXPECT_EQ(setsAt(*t, ".ADR"), Texts{std::string("$.DATA.G[0].M_[0].ADR = \"M") + c.address + "0\""});
    }
}

TEST_F(Connectors, LastTokenZeroFinalisesTheChannels) {
    seed(R"({"M_":[{"ACT":true,"AVER":"D7","M":[{"ACT":true},{"ACT":true}]}]})");
    model->answer("f1t7", {"0;T\\D7;A\\0"});
    model->answer("f4P15", {"HEAD"});
    auto t = run(TASK_PROGM_, 0, 0xff);
    EXPECT_EQ(setsAt(*t, ".M["), (Texts{"$.DATA.G[0].M_[0].M[0] = <M empty>"}));
    EXPECT_EQ(setsAt(*t, "MCT"), (Texts{"$.DATA.G[0].M_[0].MCT = 1"}));
    EXPECT_EQ(dels(*t), (Texts{"0 $.DATA.G[0].M_[0].M[0] 0", "1 $.DATA.G[0].M_[0].M[1] 0",
                               "2 $.DISP.G.MEN.MEN[0].M_.MEN.MEN[0].M.MEN.MEN[1] 0"}));
    apply(*t);
    EXPECT_EQ(device()["M_"][0]["M"], json("[" + JsonForm::strMStruct + "]"));
}

TEST_F(Connectors, IdentityLine) {
    seed(R"({"M_":[{},{},{"ACT":true}]})");
    model->answer("f1t7", {});
    const struct {
        const char* line;
        Texts values;
    } cases[] = {
        {"2;ABC 1.05;123;1,0;12;1",
         {"$.DATA.G[0].M_[2].V.VAL = \"1.05\"", "$.DATA.G[0].M_[2].TYP.VAL = \"ABC\"",
          "$.DATA.G[0].M_[2].SN.VAL = \"123\"", "$.DATA.G[0].M_[2].KAL.KF.VAL = \"1,0\"",
          "$.DATA.G[0].M_[2].KAL.KINT.VAL = 12", "$.DATA.G[0].M_[2].KAL.MK.VAL = true"}},
        // Fewer fields: the last one serves the remaining keys.
        {"2;T\xB0;7",
         {"$.DATA.G[0].M_[2].TYP.VAL = \"T\xC2\xB0\"", "$.DATA.G[0].M_[2].SN.VAL = \"7\"",
          "$.DATA.G[0].M_[2].KAL.KF.VAL = \"7\"", "$.DATA.G[0].M_[2].KAL.KINT.VAL = 7",
          "$.DATA.G[0].M_[2].KAL.MK.VAL = true"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        model->answer("f4P15", {"HEAD", c.line});
        auto t = run(TASK_PROGM_, 0, 0xff);
        EXPECT_EQ(setsAt(*t, ".M_[2]."), c.values);
    }
    model->answer("f4P15", {"HEAD", "2;ABC1.05;123"});  // a version without its blank
    auto t = run(TASK_PROGM_, 0, 0xff);
    EXPECT_EQ(t->getID() & 0x80000000, 0x80000000) << "a decode error";
}

TEST_F(Connectors, NumbersOutsideTheImageAreDecodeErrors) {
    seed(R"({"M_":[{"ACT":true}]})");
    for (const char* line : {"10;T\\D7", "-1;T\\D7", "255;T\\D7", "4294967296;T\\D7"}) {
        SCOPED_TRACE(line);
        model->answer("f1t7", {line});
        model->answer("f4P15", {"HEAD"});
        auto t = run(TASK_PROGM_, 0, 0xff);
        EXPECT_EQ(t->getID() & 0x80000000, 0x80000000);
        for (const std::string& s : sets(*t)) EXPECT_EQ(s.find("M_[1"), std::string::npos) << s;
        EXPECT_TRUE(dels(*t).empty()) << "no count of a failed list, nothing removed";
    }
}

TEST_F(Connectors, RemovalCountNeverTheAbsentIndex) {
    seed(R"({"M_":[{"ACT":true},{"ACT":false}]})");
    model->answer("f1t7", {});  // no connector line
    model->answer("f4P15", {"HEAD"});
    const struct {
        std::uint8_t start;
        unsigned count;
        std::size_t dels;
    } cases[] = {{0, 0, 4}, {1, 1, 2}, {0xff, 0, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(unsigned(c.start));
        auto t = run(TASK_PROGM_, c.start, 0xff);
        EXPECT_EQ(dels(*t).size(), c.dels);
        EXPECT_EQ(setsAt(*t, "M_CT"), Texts{"$.DATA.G[0].M_CT = " + std::to_string(c.count)});
    }
    v7->stMailBox.u8M_ = 12;
    EXPECT_EQ(v7->u8TestM_(), 10u);
}

TEST_F(Connectors, DigitalRangeListsWithTheFixedLine) {
    seed(R"({"M_":[{"ACT":true,"AVER":"D6.1"}]})");
    model->answer("E0000P64", {"B\\0-20mA$mA;1H\\20,000;1L\\0,000", "B\\-5-5V$V;1H\\5,5;1L\\-5,5"});
    auto t = run(TASK_PROGM_I, 0, 0xff);
    EXPECT_EQ(sets(*t), (Texts{
                            "0 $.DATA.G[0].M_[0].BENL[0] = \"0-20mA\"",
                            "1 $.DATA.G[0].M_[0].BEL[0] = \"mA\"",
                            "2 $.DATA.G[0].M_[0].BEMA[0] = \"20.000\"",
                            "3 $.DATA.G[0].M_[0].BEMI[0] = \"0.000\"",
                            "4 $.DATA.G[0].M_[0].BENL[1] = \"-5-5V\"",
                            "5 $.DATA.G[0].M_[0].BEL[1] = \"V\"",
                            "6 $.DATA.G[0].M_[0].BEMA[1] = \"5.5\"",
                            "7 $.DATA.G[0].M_[0].BEMI[1] = \"-5.5\"",
                            "8 $.DATA.G[0].M_[0].BENL[2] = \"55\"",
                            "9 $.DATA.G[0].M_[0].BEL[2] = \"Digi\"",
                            "10 $.DATA.G[0].M_[0].BEMA[2] = \"65000\"",
                            "11 $.DATA.G[0].M_[0].BEMI[2] = \"-65000\"",
                        }));
    EXPECT_EQ(v7->mapSensorMenu.count(0), 1u);
    apply(*t);
    EXPECT_EQ(device()["M_"][0]["BEMA"], json(R"(["20.000","5.5","65000"])"));
}

TEST_F(Connectors, AnalogRangeListsFromTheStandardTables) {
    seed(R"({"M_":[{"ACT":true,"AVER":"A1"}]})");
    auto t = run(TASK_PROGM_I, 0, 0xff);
    EXPECT_TRUE(port.exchanges().empty());
    EXPECT_EQ(sets(*t), (Texts{
                            R"(0 $.DATA.G[0].M_[0].BEL = ["mA","mA","V","V"])",
                            R"(1 $.DATA.G[0].M_[0].BENL = ["0-20mA","4-20mA","0-10V","-10-10V"])",
                            R"(2 $.DATA.G[0].M_[0].BEMA = ["20.000","20.000","10.000","10.000"])",
                            R"(3 $.DATA.G[0].M_[0].BEMI = ["0.000","4.000","0.000","-10.000"])",
                        }));
}

TEST_F(Connectors, StandardTablesSkipEntriesThatLeadNowhere) {
    master.getRootValue()["DATA"]["ASTD"] =
        json(R"({"RIN":[1,7,"x",0],"RTRN":[0,5],"RTAB":[["R0","r0","1","0"]]})");
    VexoraV7 other(&port, &master);
    EXPECT_EQ(other.jStdBENL, json(R"(["R0"])")) << "RIN 1 -> RTRN 5: no row; 7 and \"x\": no RTRN entry";
    EXPECT_EQ(other.jStdBEL, json(R"(["r0"])"));
    master.getRootValue()["DATA"].removeMember("ASTD");
    VexoraV7 none(&port, &master);
    EXPECT_EQ(none.jStdBEMI, Json::Value(Json::arrayValue));
}

// A whole connector read over a scripted instrument structure.
TEST_F(Connectors, EmulatedStructure) {
    seed(R"({"M_":[{"ACT":true}]})");
    vextest::InstrumentStructure s;
    vextest::EmulatedConnector c;
    c.number = 1;
    c.aver = "D7";
    c.type = "PT100";
    c.version = "2.01";
    c.serial = "77";
    c.factor = "1,0";
    c.interval = "12";
    c.flag = "0";
    c.ranges = {{"0-100", "C", "100,0", "0,0"}};
    s.connectors = {c};
    s.install(*model);
    apply(*run(TASK_PROGM_, 0, 0xff));
    apply(*run(TASK_PROGM_I, 1, 0xff));
    const Json::Value& m_ = device()["M_"][1];
    EXPECT_EQ(device()["M_CT"].asInt(), 2);
    EXPECT_EQ(m_["ADR"], "M011");
    EXPECT_EQ(m_["TYP"]["VAL"], "PT100");
    EXPECT_EQ(m_["V"]["VAL"], "2.01");
    EXPECT_EQ(m_["BENL"], json(R"(["0-100"])"));
    EXPECT_EQ(m_["BEMA"], json(R"(["100.0"])"));
    EXPECT_EQ(device()["M_"][0], JsonForm::jGetDeviceNode(DEVICENODE_M_, false));
}

TEST_F(Connectors, OtherInstructionWritesNothing) {
    v7->u32InstrNr = VexoraV7::INST_PROGM;
    v7->stMailBox.strAnswer = "0;T\\D7";
    v7->stMailBox.uwLineEnd = 6;
    v7->vDecodeM_();
    EXPECT_TRUE(log.contains("VexoraV7: vDecodeM_, Instr 19, G  error!"));
}

}  // namespace
