// Channel decoder and connector close: the exact SET and DEL entries of
// channel lines, the key rules, range limits and the image after applying.
#include "StructureFixture.h"

#include "InstrumentStructure.h"

namespace {

using namespace structtest;

const char* const kConnector0 =
    R"({"ACT":true,"M_":[{"ACT":true,"AVER":"D7","BENL":["R0","R1","R2"],"BEL":["a","b","c"],)"
    R"("BEMA":["100","100",""],"BEMI":["20","-20",""],"M":[{"ACT":true},{"ACT":true}]}]})";

struct Channels : Structure {
    std::unique_ptr<Telegram> channels(const Texts& lines, std::uint8_t m_ = 0, std::uint8_t m = 0) {
        Texts reply{"HEAD"};
        reply.insert(reply.end(), lines.begin(), lines.end());
        model->answer("P15", reply);
        return run(TASK_PROGM, m_, m);
    }
};

TEST_F(Channels, ConnectorSwitchSkippedChannelsAndRangeLimits) {
    seed(kConnector0);
    auto t = channels({"M\\0.2;B\\R2"}, 1, 0);
    EXPECT_EQ(sets(*t), (Texts{
                            "0 $.DATA.G[0].M_[0].M[0] = <M empty>",
                            "1 $.DISP.G.MEN.MEN[0].M_.MEN.MEN[0].M.MEN.MEN[0] = null",
                            "2 $.DATA.G[0].M_[0].M[1] = <M empty>",
                            "3 $.DISP.G.MEN.MEN[0].M_.MEN.MEN[0].M.MEN.MEN[1] = null",
                            "4 $.DATA.G[0].M_[0].M[2] = <M active>",
                            "5 $.DISP.G.MEN.MEN[0].M_.MEN.MEN[0].M.MEN.MEN[2] = {\"disp\":\"M\"}",
                            "6 $.DATA.G[0].M_[0].M[2].GI = 0",
                            "7 $.DATA.G[0].M_[0].M[2].M_I = 0",
                            "8 $.DATA.G[0].M_[0].M[2].MI = 2",
                            "9 $.DATA.G[0].M_[0].M[2].ADR = \"M010_2\"",
                            "10 $.DATA.G[0].M_[0].M[2].BE.B.INP.TAB = [\"a\",\"b\",\"c\"]",
                            "11 $.DATA.G[0].M_[0].M[2].BE.B.VAL = 2",
                            "12 $.DATA.G[0].M_[0].M[2].MAX = \"65000.\"",
                            "13 $.DATA.G[0].M_[0].M[2].MIN = \"-65000.\"",
                            "14 $.DATA.G[0].M_[0].M[2].SK.BA.INP.MIN = \"-130000.\"",
                            "15 $.DATA.G[0].M_[0].M[2].KW.NP.INP.MIN = \"-130000.\"",
                            "16 $.DATA.G[0].M_[0].M[2].SK.BA.INP.MAX = \"130000.\"",
                            "17 $.DATA.G[0].M_[0].M[2].KW.NP.INP.MAX = \"130000.\"",
                            "18 $.DATA.G[0].M_[0].M[3] = <M empty>",
                            "19 $.DISP.G.MEN.MEN[0].M_.MEN.MEN[0].M.MEN.MEN[3] = null",
                            "20 $.DATA.G[0].M_[0].MCT = 4",
                            "21 $.DATA.G[0].MCHG = true",
                        }));
    EXPECT_EQ(dels(*t), (Texts{"0 $.DATA.G[0].M_[0].M[0] 1", "1 $.DATA.G[0].M_[0].M[1] 1", "2 $.DATA.G[0].M_[0].M[3] 0"}));
    EXPECT_TRUE(log.contains("VexoraV7: vFinalise - no new data")) << "the connector left had nothing written";
    apply(*t);
    const Json::Value& m = device()["M_"][0]["M"];
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0], JsonForm::jGetDeviceNode(DEVICENODE_M, false));
    EXPECT_EQ(m[1], JsonForm::jGetDeviceNode(DEVICENODE_M, false));
    EXPECT_EQ(m[2]["ADR"], "M010_2");
    EXPECT_EQ(m[2]["BE"]["B"]["VAL"].asInt(), 2);
    EXPECT_EQ(m[3], JsonForm::jGetDeviceNode(DEVICENODE_M, false));

    // The same line again: the channel is active now, no node and no display row.
    t = channels({"M\\0.2;B\\R2"});
    EXPECT_TRUE(setsAt(*t, "M[2] =").empty());
    EXPECT_TRUE(setsAt(*t, "DISP").empty()) << "channels 0, 1 and 3 are inactive now";
}

TEST_F(Channels, DisplayRowsByAddressBand) {
    const struct {
        const char* address;
        Texts rows;
    } cases[] = {{"85", {}}, {"95", {"$.DISP.G.MEN.MEN[0].M_.MEN.MEN[0].M.MEN.MEN[0] = {\"disp\":\"M akku\"}"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        seed(R"({"M_":[{"ACT":true,"AVER":"D5","BENL":["R0"]}]})");
        address = c.address;
        auto t = channels({"M\\0.0;B\\R0", "M\\0.1;B\\R0", "M\\0.2;B\\R0", "M\\0.3;B\\R0"});
        EXPECT_EQ(setsAt(*t, "M.MEN.MEN[0] ="), c.rows);
        EXPECT_EQ(setsAt(*t, "MCT"), Texts{"$.DATA.G[0].M_[0].MCT = 4"}) << "V5-like: 4 channels, none deactivated";
        EXPECT_TRUE(dels(*t).empty());
    }
}

TEST_F(Channels, RangeLimitsAndSpans) {
    seed(kConnector0);
    const struct {
        const char* line;
        Texts limits;
    } cases[] = {
        {"M\\0.0;B\\R0",
         {"$.DATA.G[0].M_[0].M[0].MAX = \"100.\"", "$.DATA.G[0].M_[0].M[0].MIN = \"20.\"",
          "$.DATA.G[0].M_[0].M[0].SK.BA.INP.MIN = \"-120.\"", "$.DATA.G[0].M_[0].M[0].KW.NP.INP.MIN = \"-120.\"",
          "$.DATA.G[0].M_[0].M[0].SK.BA.INP.MAX = \"120.\"", "$.DATA.G[0].M_[0].M[0].KW.NP.INP.MAX = \"120.\""}},
        {"M\\0.0;B\\R1;1K\\1",
         {"$.DATA.G[0].M_[0].M[0].MAX = \"10.0\"", "$.DATA.G[0].M_[0].M[0].MIN = \"-2.0\"",
          "$.DATA.G[0].M_[0].M[0].SK.BA.INP.MIN = \"-12.0\"", "$.DATA.G[0].M_[0].M[0].KW.NP.INP.MIN = \"-12.0\"",
          "$.DATA.G[0].M_[0].M[0].SK.BA.INP.MAX = \"12.0\"", "$.DATA.G[0].M_[0].M[0].KW.NP.INP.MAX = \"12.0\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto t = channels({c.line});
        Texts limits;
        for (const char* part : {"M[0].MAX =", "M[0].MIN =", "BA.INP.MIN =", "NP.INP.MIN =", "BA.INP.MAX =",
                                 "NP.INP.MAX ="}) {
            for (const std::string& s : setsAt(*t, part)) limits.push_back(s);
        }
        EXPECT_EQ(limits, c.limits);
    }
}

TEST_F(Channels, KeyRules) {
    seed(kConnector0);
    auto t = channels({"M\\0.0;B\\R0$bar;K\\5;1K\\2;V\\1;2R\\7;2$\\*Tfront"});
    const Texts all = setsAt(*t, ".M[0].");
    const auto has = [&](const std::string& entry) {
        return std::find(all.begin(), all.end(), "$.DATA.G[0].M_[0].M[0]." + entry) != all.end();
    };
    for (const char* entry :
         {"B.VAL = \"bar\"", "BE.B.VAL = 0", "DPF = 4", "DG = 5", "AP = 2", "SK.EX.INP.MIN = -2", "DG = 6", "DP = 2",
          "AP = 1", "SK.EX.VAL = 1", "MV.MVF.KORR = true", "GACT.RH.VAL = \"P7\"", "BEZ.FSEL.VAL = 5",
          "MV.MVF.REF = true", "BEZ.KB.VAL = \"*Tfront\"", "MAX = \"10.0\"", "MIN = \"2.0\""}) {
        EXPECT_TRUE(has(entry)) << entry << " in " << ::testing::PrintToString(all);
    }
    EXPECT_EQ(services.comp().added, Texts{"0 0 0 *T"});

    log.mark();
    t = channels({"M\\0.0;B\\R0;1K\\1;V\\3"});
    EXPECT_TRUE(log.contains("VexoraV7: -2 is < 0!"));
    EXPECT_EQ(setsAt(*t, ".AP ="), Texts{"$.DATA.G[0].M_[0].M[0].AP = 1"}) << "only the one of 1K";
    EXPECT_EQ(setsAt(*t, "M[0].MAX ="), Texts{"$.DATA.G[0].M_[0].M[0].MAX = \"100.\""}) << "a negative count is 0";
}

// An unknown range name or an empty range list costs the limits of that
// channel only; the other channels of the reply are decoded.
TEST_F(Channels, UnknownRangeFailsOnlyTheLimits) {
    seed(kConnector0);
    auto t = channels({"M\\0.0;B\\nope;K\\3", "M\\0.1;K\\3", "M\\0.2;B\\R0"});
    EXPECT_EQ(t->getID() & 0x80000000, 0);
    EXPECT_EQ(setsAt(*t, "M[0].BE.B.VAL"), Texts{"$.DATA.G[0].M_[0].M[0].BE.B.VAL = null"});
    EXPECT_EQ(setsAt(*t, "M[0].DG"), Texts{"$.DATA.G[0].M_[0].M[0].DG = 3"});
    EXPECT_TRUE(setsAt(*t, "M[0].MAX =").empty());
    EXPECT_TRUE(setsAt(*t, "M[1].MAX =").empty());
    EXPECT_EQ(setsAt(*t, "M[2].MAX ="), Texts{"$.DATA.G[0].M_[0].M[2].MAX = \"100.\""});
    EXPECT_TRUE(log.contains("not in the range list, no limits"));

    seed(R"({"M_":[{"ACT":true,"AVER":"D7","M":[{"ACT":true}]}]})");  // no range lists at all
    t = channels({"M\\0.0;B\\R0;K\\3"});
    EXPECT_EQ(t->getID() & 0x80000000, 0);
    EXPECT_EQ(setsAt(*t, "M[0].DG"), Texts{"$.DATA.G[0].M_[0].M[0].DG = 3"});
}

TEST_F(Channels, NumbersOutsideTheImageAreDecodeErrors) {
    seed(R"({"M_":[{"ACT":true,"AVER":"D5","BENL":["R0"]}]})");
    for (const char* line : {"M\\0.4;B\\R0", "M\\10.0;B\\R0", "M\\-1.0", "M\\0.-1", "M\\0.255", "M\\0;B\\R0", "M"}) {
        SCOPED_TRACE(line);
        auto t = channels({line});
        EXPECT_EQ(t->getID() & 0x80000000, 0x80000000);
        for (const std::string& s : sets(*t)) {
            EXPECT_EQ(s.find("M[4]"), std::string::npos) << s;
            EXPECT_EQ(s.find("M_[10]"), std::string::npos) << s;
        }
    }
}

TEST_F(Channels, FinaliseKeepsOneInactiveChannelAndRemovesTheRest) {
    seed(R"({"M_":[{"ACT":true,"AVER":"x7","BENL":["R0"],"M":[{"ACT":true},{"ACT":true},{"ACT":true},)"
         R"({"ACT":true},{"ACT":true},{"ACT":false},{},{"ACT":true}]}]})");
    auto t = channels({"M\\0.0;B\\R0", "M\\0.1;B\\R0", "M\\0.2;B\\R0"});
    EXPECT_EQ(setsAt(*t, "M[3]"), Texts{"$.DATA.G[0].M_[0].M[3] = <M empty>"});
    EXPECT_EQ(setsAt(*t, "MCT"), Texts{"$.DATA.G[0].M_[0].MCT = 4"});
    EXPECT_EQ(dels(*t), (Texts{"0 $.DATA.G[0].M_[0].M[3] 0", "1 $.DATA.G[0].M_[0].M[7] 0",
                               "2 $.DISP.G.MEN.MEN[0].M_.MEN.MEN[0].M.MEN.MEN[7] 0", "3 $.DATA.G[0].M_[0].M[5] 0",
                               "4 $.DISP.G.MEN.MEN[0].M_.MEN.MEN[0].M.MEN.MEN[5] 0", "5 $.DATA.G[0].M_[0].M[4] 0",
                               "6 $.DISP.G.MEN.MEN[0].M_.MEN.MEN[0].M.MEN.MEN[4] 0"}));
    apply(*t);
    EXPECT_EQ(device()["M_"][0]["M"].size(), 5u) << "0 to 2, the inactive 3, and the node without ACT";
    EXPECT_EQ(device()["M_"][0]["M"][3], JsonForm::jGetDeviceNode(DEVICENODE_M, false));

    // Nothing written in the job: nothing closed.
    Telegram empty(JsonForm::strDataInstrSetValRaw);
    v7->stMailBox.ptgResult = &empty;
    v7->stMailBox.bNewData = false;
    log.mark();
    v7->vFinaliseM();
    EXPECT_TRUE(log.contains("VexoraV7: vFinalise - no new data"));
    EXPECT_TRUE(sets(empty).empty());
    v7->stMailBox.ptgResult = nullptr;
}

// The deletion count runs ahead of the entry count after a connector was
// closed; a DEL and the SET of the same node must still apply in that order.
TEST_F(Channels, DeleteBeforeSetWhenDeletionsRunAhead) {
    seed(R"({"M_":[{"ACT":true,"AVER":"D9","M":[{"ACT":true},{"ACT":true},{"ACT":true},{"ACT":true},)"
         R"({"ACT":true},{"ACT":true},{"ACT":true},{"ACT":true},{"ACT":true},{"ACT":true}]},)"
         R"({"ACT":true,"AVER":"D9","M":[{"ACT":true},{"ACT":true}]}]})");
    auto t = channels({"M\\0.0", "M\\1.1"});
    const Texts d = dels(*t);
    ASSERT_GE(d.size(), 18u);
    EXPECT_EQ(d[17], "17 $.DATA.G[0].M_[1].M[0] 1");
    const Texts s = sets(*t);
    EXPECT_NE(std::find(s.begin(), s.end(), "17 $.DATA.G[0].M_[1].M[0] = <M empty>"), s.end())
        << ::testing::PrintToString(s);
    apply(*t);
    EXPECT_EQ(device()["M_"][1]["M"][0], JsonForm::jGetDeviceNode(DEVICENODE_M, false));
    EXPECT_EQ(device()["M_"][0]["M"].size(), 2u);
}

}  // namespace
