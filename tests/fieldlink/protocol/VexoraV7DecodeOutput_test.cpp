// Output-module decoder: module and port lists, port kinds, module
// versions; the exact SET and DEL entries and the image after applying.
#include "StructureFixture.h"

#include "InstrumentStructure.h"

namespace {

using namespace structtest;

struct Outputs : Structure {
    std::unique_ptr<Telegram> list(const Texts& lines, std::uint8_t m_ = 0, std::uint8_t m = 0) {
        model->answer("f3P19", lines);
        return run(TASK_PROGA, m_, m);
    }
    // The values written below one port, without the port path.
    static Texts portValues(const Telegram& t, const std::string& port) {
        Texts out;
        const std::string prefix = port + ".";
        for (const std::string& s : setsAt(t, prefix)) out.push_back(s.substr(s.find(prefix) + prefix.size()));
        return out;
    }
};

TEST_F(Outputs, ModulesZeroAndTwoWithTheirPorts) {
    seed(R"({"ACT":true,"A_CT":1,"A_":[{"ACT":false},{"ACT":true},{"ACT":false}]})");
    auto t = list({"B0 IO", "P0 Tx0x0", "P1 Tx0x1", "B2 IO", "P0 Tx0x0"});
    const std::string a0 = "$.DATA.G[0].A_[0]", a2 = "$.DATA.G[0].A_[2]";
    const std::string d = "$.DISP.G.MEN.MEN[0].A_.MEN.MEN[";
    EXPECT_EQ(sets(*t), (Texts{
                            "0 " + a0 + " = <A_ active>",
                            "1 " + d + "0] = {\"disp\":\"A_\"}",
                            "2 " + a0 + ".ADR = \"A0\"",
                            "3 " + a0 + ".TYP.VAL = \"IO\"",
                            "4 " + a0 + ".P[0] = <P active>",
                            "5 " + d + "0].P.MEN.MEN[0] = {\"disp\":\"P\"}",
                            "6 " + a0 + ".P[0].ADR = \"P00\"",
                            "7 " + a0 + ".P[0].TYP.VAL = 2",
                            "8 " + a0 + ".P[0].VTRN.VAL = 0",
                            "9 " + a0 + ".P[0].VAR.PATH = \"" + a0 + ".P[0].VTRN\"",
                            "10 " + a0 + ".P[0].MAK.VAL = false",
                            "11 " + a0 + ".P[0].RF = false",
                            "12 " + d + "0].P.MEN.MEN[0].ROWS = [\"VTRN\"]",
                            "13 " + a0 + ".P[1] = <P active>",
                            "14 " + d + "0].P.MEN.MEN[1] = {\"disp\":\"P\"}",
                            "15 " + a0 + ".P[1].ADR = \"P01\"",
                            "16 " + a0 + ".P[1].TYP.VAL = 2",
                            "17 " + a0 + ".P[1].VTRN.VAL = 1",
                            "18 " + a0 + ".P[1].VAR.PATH = \"" + a0 + ".P[1].VTRN\"",
                            "19 " + a0 + ".P[1].MAK.VAL = false",
                            "20 " + a0 + ".P[1].RF = false",
                            "21 " + d + "0].P.MEN.MEN[1].ROWS = [\"VTRN\"]",
                            "22 " + a0 + ".PCT = 2",
                            "23 $.DATA.G[0].A_[1] = <A_ empty>",
                            "24 " + d + "1] = null",
                            "25 " + a2 + " = <A_ active>",
                            "26 " + d + "2] = {\"disp\":\"A_\"}",
                            "27 " + a2 + ".ADR = \"A2\"",
                            "28 " + a2 + ".TYP.VAL = \"IO\"",
                            "29 " + a2 + ".P[0] = <P active>",
                            "30 " + d + "2].P.MEN.MEN[0] = {\"disp\":\"P\"}",
                            "31 " + a2 + ".P[0].ADR = \"P20\"",
                            "32 " + a2 + ".P[0].TYP.VAL = 2",
                            "33 " + a2 + ".P[0].VTRN.VAL = 0",
                            "34 " + a2 + ".P[0].VAR.PATH = \"" + a2 + ".P[0].VTRN\"",
                            "35 " + a2 + ".P[0].MAK.VAL = false",
                            "36 " + a2 + ".P[0].RF = false",
                            "37 " + d + "2].P.MEN.MEN[0].ROWS = [\"VTRN\"]",
                            "38 $.DATA.G[0].A_CT = 3",
                            "39 " + a2 + ".PCT = 1",
                        }));
    EXPECT_EQ(dels(*t), Texts{"0 $.DATA.G[0].A_[1] 1"});
    EXPECT_EQ(t->getID(), 0x100000) << "module nodes changed";
    apply(*t);
    const Json::Value& a = device()["A_"];
    EXPECT_EQ(a[1], JsonForm::jGetDeviceNode(DEVICENODE_A_, false));
    EXPECT_EQ(a[0]["PCT"].asInt(), 2);
    EXPECT_EQ(a[0]["P"][1]["ADR"], "P01");
    EXPECT_EQ(a[2]["PCT"].asInt(), 1);
    EXPECT_EQ(device()["A_CT"].asInt(), 3);

    // The same list again: nodes active, only the values.
    t = list({"B0 IO", "P0 Tx0x0", "P1 Tx0x1", "B2 IO", "P0 Tx0x0"});
    EXPECT_TRUE(setsAt(*t, "<").empty());
    EXPECT_TRUE(setsAt(*t, "ADR").empty());
    EXPECT_EQ(t->getID(), 0);
}

// A list beginning at module 1 (port 1) empties module 0 (port 0) and
// writes no count for module 0.
TEST_F(Outputs, ListStartingAtModuleOneAndPortOne) {
    seed(R"({"A_":[{"ACT":true,"P":[{"ACT":true}]},{"ACT":true,"P":[{"ACT":true},{"ACT":true}]}]})");
    auto t = list({"B1 IO", "P1 Tx0x0"});
    EXPECT_EQ(setsAt(*t, "$.DATA.G[0].A_[0] ="), Texts{"$.DATA.G[0].A_[0] = <A_ empty>"});
    EXPECT_TRUE(setsAt(*t, "A_[0].PCT").empty());
    EXPECT_EQ(setsAt(*t, "A_[1].P[0] ="), Texts{"$.DATA.G[0].A_[1].P[0] = <P empty>"});
    EXPECT_EQ(dels(*t), (Texts{"0 $.DATA.G[0].A_[0] 1", "1 $.DATA.G[0].A_[1].P[0] 1"}));
    EXPECT_EQ(setsAt(*t, "A_CT"), Texts{"$.DATA.G[0].A_CT = 2"});
    EXPECT_EQ(setsAt(*t, "A_[1].PCT"), Texts{"$.DATA.G[0].A_[1].PCT = 2"});
    apply(*t);
    EXPECT_EQ(device()["A_"][0], JsonForm::jGetDeviceNode(DEVICENODE_A_, false));
    EXPECT_EQ(device()["A_"][1]["P"][0], JsonForm::jGetDeviceNode(DEVICENODE_P, false));

    t = list({"B0 IO"});  // a module without port lines
    EXPECT_EQ(setsAt(*t, "PCT"), Texts{"$.DATA.G[0].A_[0].PCT = 0"});
}

TEST_F(Outputs, WatchdogMarkers) {
    seed(R"({"A_":[{"ACT":true}]})");
    const struct {
        const char* line;
        Texts values;
    } cases[] = {
        {"B0 REL4 W!", {"TYP.VAL = \"REL4\"", "WD.VAL = true", "WDS.VAL = 1", "WDS.HIDD = false"}},
        {"B0 REL4 W", {"TYP.VAL = \"REL4\"", "WD.VAL = true", "WDS.VAL = 0", "WDS.HIDD = false"}},
        {"B0 REL4 X", {"TYP.VAL = \"REL4\"", "WD.VAL = false", "WDS.HIDD = true"}},
        {"B0 REL4", {"TYP.VAL = \"REL4\""}},
        {"B0", {"TYP.VAL = \"\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto t = list({c.line});
        Texts values = portValues(*t, "$.DATA.G[0].A_[0]");
        values.erase(std::remove_if(values.begin(), values.end(), [](const std::string& s) { return s.rfind("PCT", 0) == 0; }),
                     values.end());
        EXPECT_EQ(values, c.values);
    }
}

TEST_F(Outputs, PortKinds) {
    seed(R"({"A_":[{"ACT":true,"P":[{"ACT":true}]}]})");
    const std::string p0 = "$.DATA.G[0].A_[0].P[0]";
    const struct {
        const char* line;
        Texts values;
    } cases[] = {
        {"P0 NX2-8x1xC",
         {"TYP.VAL = 0", "TREL.VAL = 1", "VREL.VAL = 8", "VAR.PATH = \"" + p0 + ".VREL\"", "INV.VAL = true",
          "STAT.VAL = 1", "REL.VAL = true", "REL.HIDD = false", "CONT.VAL = 1", "RF = true"}},
        {"P0 NO0x3x0xx",
         {"TYP.VAL = 0", "TREL.VAL = 0", "VREL.VAL = 3", "VAR.PATH = \"" + p0 + ".VREL\"", "INV.VAL = false",
          "STAT.VAL = 0", "REL.VAL = false", "REL.HIDD = true", "CONT.VAL = 0", "RF = true"}},
        {"P0 C00x1x5xC", {"TYP.VAL = 0", "TREL.VAL = 2", "VREL.VAL = 1", "VAR.PATH = \"" + p0 + ".VREL\"",
                          "INV.VAL = false", "STAT.VAL = 1", "REL.VAL = true", "REL.HIDD = true", "CONT.VAL = 1", "RF = true"}},
        {"P0 Tx1-7", {"TYP.VAL = 2", "VTRM.VAL = 2", "VAR.PATH = \"" + p0 + ".VTRM\"", "MAK.VAL = true", "RF = false"}},
        {"P0 D01;M;05.2;+10.00V;0",
         {"TYP.VAL = 1", "TDAC.VAL = 1", "VDAC.VAL = 0", "VAR.PATH = \"" + p0 + ".VDAC\"", "AACT.VAL = 1",
          "ACH.VAL = \"M005_2\"", "ACH.HIDD = false", "AA.VAL = \"10.00\"", "AA.DIM = \"V\"", "AA.HIDD = false",
          "RF = false"}},
        {"P0 D02;C;x;500mA;3",
         {"TYP.VAL = 1", "TDAC.VAL = 2", "VDAC.VAL = 2", "VAR.PATH = \"" + p0 + ".VDAC\"", "AACT.VAL = 0",
          "ACH.VAL = \"M03\"", "ACH.HIDD = true", "AA.VAL = \"500\"", "AA.DIM = \"mA\"", "AA.HIDD = true",
          "RF = false"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto t = list({c.line});
        EXPECT_EQ(portValues(*t, p0), c.values);
    }
    log.mark();
    list({"P0 D01;Q;;;0;extra"});
    EXPECT_TRUE(log.contains("VexoraV7: Wrong Analogvariant:Q in G:01 at Port:00!"));
    EXPECT_TRUE(log.contains("VexoraV7: Too many analogtokens:\"D01;Q;;;0;extra\" at G:01 Port:00!"));
}

TEST_F(Outputs, ShortLinesAreDecodeErrors) {
    seed(R"({"A_":[{"ACT":true,"P":[{"ACT":false}]}]})");
    for (const char* line : {"P0 NX2-8", "P0 T1", "P0 ", "P0 D0", "B", "P"}) {
        SCOPED_TRACE(line);
        auto t = list({line});
        EXPECT_EQ(t->getID() & 0x80000000, 0x80000000);
        EXPECT_TRUE(sets(*t).empty()) << ::testing::PrintToString(sets(*t));
    }
    // No module line and no module index: the port line has no module.
    auto t = list({"P0 Tx0x0"}, 0xff, 0xff);
    EXPECT_EQ(t->getID() & 0x80000000, 0x80000000);
    EXPECT_TRUE(sets(*t).empty());
}

TEST_F(Outputs, ModuleVersionsBoundedByTheImage) {
    seed(R"({"A_CT":300,"A_":[{"ACT":true},{"ACT":true}]})");
    model->answer("i01f5t0", {"RTA V1.2"});
    auto t = run(TASK_PROGA_, 0, 0xff);
    Texts sent;
    for (const auto& e : port.exchanges()) sent.push_back(e.instruction);
    ASSERT_EQ(sent.size(), 10u) << "one digit names at most ten modules";
    EXPECT_EQ(sent.back(), "i09f5t0");
    EXPECT_EQ(sets(*t), Texts{"0 $.DATA.G[0].A_[1].V.VAL = \"RTA V1.2\""});
}

// A whole instrument read through the instrument structure model.
TEST_F(Outputs, EmulatedStructure) {
    seed(R"({"A_CT":1,"A_":[{"ACT":false}]})");
    vextest::InstrumentStructure s;
    s.modules = {{0, "REL4", "W!", "RTA V2.0", {{0, "NX2-8x1xC"}, {2, "Tx0x5"}}}, {1, "DAC", "", "DAC V1.0", {{0, "D01;B;01.3;+20mA;0"}}}};
    s.install(*model);
    apply(*run(TASK_PROGA, 0, 0));
    apply(*run(TASK_PROGA_, 0, 0xff));
    const Json::Value& a = device()["A_"];
    EXPECT_EQ(device()["A_CT"].asInt(), 2);
    EXPECT_EQ(a[0]["PCT"].asInt(), 3);
    EXPECT_EQ(a[0]["V"]["VAL"], "RTA V2.0");
    EXPECT_EQ(a[0]["WDS"]["VAL"].asInt(), 1);
    EXPECT_EQ(a[0]["P"][1], JsonForm::jGetDeviceNode(DEVICENODE_P, false));
    EXPECT_EQ(a[0]["P"][2]["VTRN"]["VAL"].asInt(), 5);
    EXPECT_EQ(a[1]["ADR"], "A1");
    EXPECT_EQ(a[1]["P"][0]["ACH"]["VAL"], "M001_3");
    EXPECT_EQ(a[1]["PCT"].asInt(), 1);
    EXPECT_EQ(a[1]["V"]["VAL"], "DAC V1.0");
}

}  // namespace
