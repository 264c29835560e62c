#include "JsonForm.h"
#include "VocabularyRows.h"

#include <gtest/gtest.h>

#include <sstream>

using ZELMARK::Fieldlink::JsonForm;
using ZELMARK::Fieldlink::JSONTAB;
using ZELMARK::Fieldlink::JSONTAB_G;
using ZELMARK::Fieldlink::JSONTAB_M;
using ZELMARK::Fieldlink::JSONTAB_M_;
using ZELMARK::Fieldlink::JSONTAB_M_I;
using ZELMARK::Fieldlink::JSONTAB_M_ID;
using ZELMARK::Fieldlink::JSONTAB_MEAS;
using Table = std::map<std::string, std::string>;

namespace {

const std::string kDevice = "$.DATA.G[%d].";
const std::string kConnector = "$.DATA.G[%d].M_[%d].";
const std::string kChannel = "$.DATA.G[%d].M_[%d].M[%d].";

// The template a row describes, built from its parts.
std::string fromRow(const vocabulary_rows::ReplyRow& row, const std::string& base) {
    const std::string form = row.form;
    if (form == "W") return row.below;
    const std::string path = "P@" + base + row.below + "@P|>" + row.conv + "<|";
    return form == "T" ? "T@" + path + "@T" : path;
}

void expectTableMatchesRows(const Table& table, const std::vector<vocabulary_rows::ReplyRow>& rows,
                            const std::string& base) {
    for (const auto& row : rows) {
        auto it = table.find(row.key);
        ASSERT_NE(it, table.end()) << row.key;
        EXPECT_EQ(it->second, fromRow(row, base)) << row.key;
    }
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++n;
    return n;
}

TEST(JsonFormReplyKeys, StaticTables) {
    EXPECT_EQ(JsonForm::mapGInstr.size(), 68u);
    EXPECT_EQ(JsonForm::mapM_Instr.size(), 9u);
    EXPECT_EQ(JsonForm::mapM_IInstr.size(), 4u);
    EXPECT_EQ(JsonForm::mapM_IDInstr.size(), 4u);
    EXPECT_EQ(JsonForm::mapMInstr.size(), 92u);
    EXPECT_EQ(JsonForm::mapMeasInstr.size(), 34u);
    EXPECT_EQ(JsonForm::mapRtaInstr.size(), 25u);

    EXPECT_EQ(JsonForm::mapGInstr.size(), vocabulary_rows::deviceRows.size() + 1);  // and "T@"
    EXPECT_EQ(JsonForm::mapGInstr.at("T@"), "T@@T");
    expectTableMatchesRows(JsonForm::mapGInstr, vocabulary_rows::deviceRows, kDevice);
    EXPECT_EQ(JsonForm::mapM_Instr.size(), vocabulary_rows::connectorRows.size());
    expectTableMatchesRows(JsonForm::mapM_Instr, vocabulary_rows::connectorRows, kConnector);
    EXPECT_EQ(JsonForm::mapMInstr.size(), vocabulary_rows::channelRows.size());
    expectTableMatchesRows(JsonForm::mapMInstr, vocabulary_rows::channelRows, kChannel);
    EXPECT_EQ(JsonForm::mapMeasInstr.size(), vocabulary_rows::measRows.size());
    expectTableMatchesRows(JsonForm::mapMeasInstr, vocabulary_rows::measRows, kChannel);
    EXPECT_EQ(JsonForm::mapRtaInstr.size(), vocabulary_rows::rtaRows.size());
    expectTableMatchesRows(JsonForm::mapRtaInstr, vocabulary_rows::rtaRows, "");
}

TEST(JsonFormReplyKeys, StaticSamples) {
    const std::pair<const Table*, std::pair<const char*, const char*>> samples[] = {
        {&JsonForm::mapGInstr, {"ZYK", "T@P@$.DATA.G[%d].DLE.ZYK.VAL@P|>%s<|@T"}},
        {&JsonForm::mapGInstr, {"UZ", "T@P@$.DATA.DLE.UZ.VAL@P|>%s<|@T"}},
        {&JsonForm::mapGInstr, {"AZ", "T@P@$.DATA.G[%d].DLE.AZ.VAL@P|>%2.3f<|@T"}},
        {&JsonForm::mapM_Instr, {R"(T\)", "P@$.DATA.G[%d].M_[%d].AVER@P|>%s<|"}},
        {&JsonForm::mapM_IInstr, {R"(B\)", "P@$.DATA.G[%d].M_[%d].BENL@P"}},
        {&JsonForm::mapM_IInstr, {"$", "P@$.DATA.G[%d].M_[%d].BEL@P"}},
        {&JsonForm::mapM_IInstr, {R"(1H\)", "P@$.DATA.G[%d].M_[%d].BEMA@P"}},
        {&JsonForm::mapM_IInstr, {R"(1L\)", "P@$.DATA.G[%d].M_[%d].BEMI@P"}},
        {&JsonForm::mapM_IDInstr, {R"(B\)", "P@$.DATA.G[%d].M_[%d].BENL[|>%Ts<|]@P"}},
        {&JsonForm::mapM_IDInstr, {"$", "P@$.DATA.G[%d].M_[%d].BEL[|>%Ts<|]@P"}},
        {&JsonForm::mapM_IDInstr, {R"(1H\)", "P@$.DATA.G[%d].M_[%d].BEMA[|>%Ts<|]@P"}},
        {&JsonForm::mapM_IDInstr, {R"(1L\)", "P@$.DATA.G[%d].M_[%d].BEMI[|>%Ts<|]@P"}},
        {&JsonForm::mapMInstr, {R"(K\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].DG@P|>%d<|@T"}},
        {&JsonForm::mapMInstr, {R"(M\)", "P@$.DATA.G[%d].M_[%d].M[%d].ADR@P|>%s<|"}},
        {&JsonForm::mapMInstr, {R"(B\$)", "P@$.DATA.G[%d].M_[%d].M[%d].B.VAL@P|>%s<|"}},
        {&JsonForm::mapMInstr, {"2$RE", "T@P@$.DATA.G[%d].M_[%d].M[%d].MV.MVF.REF@P|>>3<6B<|@T"}},
        {&JsonForm::mapMInstr, {R"(1kNP\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].KW.NP.INP.AUT@P|>&=2>3V<|@T"}},
        {&JsonForm::mapMInstr, {R"(1m\MA)", "T@P@$.DATA.G[%d].M_[%d].M[%d].MV.MVF.AFMA@P|>=2B<|@T"}},
        {&JsonForm::mapMInstr,
         {R"(1zK\)", R"(T@P@$.DATA.G[%d].M_[%d].M[%d].MDP.ZK.VAL@P|>*"$.DATA.G[%d].DLE.SCZ.VAL"C<|@T)"}},
        {&JsonForm::mapMInstr, {R"(2k\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BE.EF|~%s~|.VAL@P|>%b<|@T"}},
        {&JsonForm::mapMeasInstr, {"1", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MW.VAL@P|>%s<|"}},
        {&JsonForm::mapMeasInstr, {"-", "P@$.DATA.G[%d].M_[%d].M[%d].MV.STF.VAL@P|>%j<|"}},
        {&JsonForm::mapMeasInstr, {"CJ.", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MVF.MT@P|>%b<|"}},
        {&JsonForm::mapMeasInstr, {"CP.", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MVF.CP_@P|>%b<|"}},
        {&JsonForm::mapRtaInstr, {"B", "P@$.DATA.G[%d].A_[%d].TYP.VAL@P|>%s<|"}},
        {&JsonForm::mapRtaInstr, {"RF", "P@$.DATA.G[%d].A_[%d].P[%d].RF@P|>%b<|"}},
    };
    for (const auto& s : samples) {
        auto it = s.first->find(s.second.first);
        ASSERT_NE(it, s.first->end()) << s.second.first;
        EXPECT_EQ(it->second, s.second.second) << s.second.first;
    }
    // Backslash keys are one byte longer than they look in a normal literal.
    EXPECT_EQ(JsonForm::mapMInstr.count("1m\\D"), 1u);
    EXPECT_EQ(JsonForm::mapMInstr.count("1mD"), 0u);
    EXPECT_EQ(JsonForm::strDecodeRTACode, "B");
    EXPECT_EQ(JsonForm::mapRtaInstr.count(JsonForm::strDecodeRTACode), 1u);
}

TEST(JsonFormReplyKeys, InstanceSizes) {
    const std::pair<int, std::size_t> sizes[] = {{JSONTAB_G, 63},  {JSONTAB_M_, 9}, {JSONTAB_M_I, 4},
                                                 {JSONTAB_M_ID, 4}, {JSONTAB_M, 40}, {JSONTAB_MEAS, 34},
                                                 {0, 0},           {7, 0},          {-1, 0}};
    for (const auto& s : sizes) EXPECT_EQ(JsonForm(static_cast<JSONTAB>(s.first)).mapInstr.size(), s.second) << s.first;
    EXPECT_EQ(JsonForm(JSONTAB_M_).mapInstr, JsonForm::mapM_Instr);
    EXPECT_EQ(JsonForm(JSONTAB_M_I).mapInstr, JsonForm::mapM_IInstr);
    EXPECT_EQ(JsonForm(JSONTAB_M_ID).mapInstr, JsonForm::mapM_IDInstr);
    EXPECT_EQ(JsonForm(JSONTAB_MEAS).mapInstr, JsonForm::mapMeasInstr);
    // Building instances leaves the static tables as they were.
    EXPECT_EQ(JsonForm::mapGInstr.size(), 68u);
    EXPECT_EQ(JsonForm::mapMInstr.size(), 92u);
}

void expectComposition(JSONTAB tab, const std::vector<vocabulary_rows::CompRow>& rows, const Table& source) {
    const Table table = JsonForm(tab).mapInstr;
    EXPECT_EQ(table.size(), rows.size());
    for (const auto& row : rows) {
        std::string expected;
        std::istringstream parts(row.parts);
        for (std::string part; parts >> part;) {
            if (part == "+") continue;
            auto it = source.find(part);
            if (it != source.end()) expected += it->second;
        }
        auto it = table.find(row.key);
        ASSERT_NE(it, table.end()) << row.key;
        EXPECT_EQ(it->second, expected) << row.key;
    }
}

TEST(JsonFormReplyKeys, InstanceTablesFollowTheirComposition) {
    expectComposition(JSONTAB_G, vocabulary_rows::deviceComposition, JsonForm::mapGInstr);
    expectComposition(JSONTAB_M, vocabulary_rows::channelComposition, JsonForm::mapMInstr);
}

TEST(JsonFormReplyKeys, DeviceInstanceSamples) {
    const Table t = JsonForm(JSONTAB_G).mapInstr;
    const Table& s = JsonForm::mapGInstr;
    EXPECT_EQ(t.at("GE"), "T@P@$.DATA.G[%d].ADR@P|>%s<|@T"
                          "T@P@$.DATA.G[%d].COM.GA.VAL@P|>%d<|@T"
                          "T@@T"
                          "T@P@$.DATA.G[%d].MA@P|>%d<|@T"
                          "T@P@$.DATA.G[%d].MDI@P|>%d<|@T");
    EXPECT_EQ(count(t.at("GE"), "@T"), 5);
    EXPECT_EQ(t.at("BR"), "");
    EXPECT_EQ(t.at("KO"), "");
    EXPECT_EQ(t.at("LM"), s.at("LM1") + s.at("LM3") + s.at("LM2") + s.at("LM4"));
    EXPECT_NE(t.at("LM").find("AKKU.LMA.VALT@P|>%s<|@TT@P@$.DATA.G[%d].AKKU.LMB.VAL@"), std::string::npos);
    EXPECT_EQ(t.at("MD"), s.at("STOM") + s.at("MD") + s.at("MDH"));
    EXPECT_EQ(t.at("STAT"), "T@P@$.DATA.G[%d].FCT.STST.T@P|>%s<|@TT@P@$.DATA.G[%d].FCT.STST.ID@P|>%d<|@T");
    EXPECT_EQ(t.at("M7"), "T@P@$.DATA.G[%d].MAK.M7.VAL@P|>%s<|@T");
    // Components that are not reply keys of their own.
    for (const char* key : {"ADR", "TYP", "T@", "STOM", "LM1", "STST_T", "UB1", "AZS"}) EXPECT_EQ(t.count(key), 0u) << key;
}

TEST(JsonFormReplyKeys, ChannelInstanceSamples) {
    const Table t = JsonForm(JSONTAB_M).mapInstr;
    const Table& s = JsonForm::mapMInstr;
    EXPECT_EQ(t.at(R"(T\)"), "");
    for (const char* key : {"KORR", "1$1", R"(1k1\)", R"(1zK\)", "2$RE", R"(1m\D)", R"(1kB\)"})
        EXPECT_EQ(t.count(key), 0u) << key;
    EXPECT_EQ(t.at(R"(O\)"), "T@P@$.DATA.G[%d].M_[%d].M[%d].SK.BA.VAL@P|>%f<|@T"
                             "T@P@$.DATA.G[%d].M_[%d].M[%d].MV.MVF.KORR@P|>%b<|@T");
    EXPECT_EQ(t.at("2$*#"), s.at("2$*#") + s.at("2$RE"));
    EXPECT_EQ(t.at(R"(1z\)"), s.at(R"(1z\)") + s.at(R"(1zK\)") + s.at(R"(1zD\)"));
    EXPECT_EQ(t.at(R"(1m\)"), s.at(R"(1m\)") + s.at(R"(1m\D)") + s.at(R"(1m\MA)") + s.at(R"(1m\MI)") +
                                  s.at(R"(1m\MT)") + s.at(R"(1m\A)"));
    EXPECT_EQ(t.at(R"(1K\)"), s.at(R"(1K\)"));

    // "1k\": 38 field groups; after the eight of VM come B, DIM and NP, and it ends with SET.
    const std::string vm = t.at(R"(1k\)");
    EXPECT_EQ(count(vm, "T@P@"), 38);
    const std::string head = s.at(R"(1k\)") + s.at(R"(1k1\)") + s.at(R"(1k2\)") + s.at(R"(1k3\)") +
                             s.at(R"(1k4\)") + s.at(R"(1k5\)") + s.at(R"(1k6\)") + s.at(R"(1k7\)") +
                             s.at(R"(1kB\)") + s.at(R"(1kDIM\)") + s.at(R"(1kNP\)");
    EXPECT_EQ(vm.substr(0, head.size()), head);
    const std::string tail = s.at(R"(1kZERT\)") + s.at(R"(1kZER\)") + s.at(R"(1kADJ\)") + s.at(R"(1kSET\)");
    ASSERT_GE(vm.size(), tail.size());
    EXPECT_EQ(vm.substr(vm.size() - tail.size()), tail);
}

TEST(JsonFormReplyKeys, MissesStayMisses) {
    const JsonForm g(JSONTAB_G), meas(JSONTAB_MEAS), none(static_cast<JSONTAB>(0));
    EXPECT_EQ(g.mapInstr.find("XX"), g.mapInstr.end());
    EXPECT_EQ(meas.mapInstr.find("CJ:"), meas.mapInstr.end());
    EXPECT_EQ(meas.mapInstr.find("0"), meas.mapInstr.end());
    EXPECT_EQ(none.mapInstr.find("GB"), none.mapInstr.end());
    EXPECT_EQ(JsonForm::mapRtaInstr.find("P"), JsonForm::mapRtaInstr.end());
    EXPECT_EQ(g.mapInstr.size(), 63u);
}

}  // namespace
