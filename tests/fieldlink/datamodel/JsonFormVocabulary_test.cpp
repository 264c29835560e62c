#include "DefaultMaster.h"
#include "JsonForm.h"
#include "JsonPath.h"
#include "JsonText.h"
#include "VocabularyRows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

using TALVERON::JSON::JsonPath;
using ZELMARK::Fieldlink::JsonForm;

namespace {

Json::Value loadMaster() {
    return vextest::defaultMaster();
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
    return text;
}

// Every "%d" becomes 0 and "I%02d" becomes "I00".
std::string zeroFilled(const std::string& path) { return replaced(replaced(path, "%02d", "00"), "%d", "0"); }

// The paths "P@"..."@P" of a reply template.
std::vector<std::string> templatePaths(const std::string& text) {
    std::vector<std::string> out;
    for (auto start = text.find("P@"); start != std::string::npos; start = text.find("P@", start)) {
        const auto end = text.find("@P", start + 2);
        if (end == std::string::npos) break;
        out.push_back(text.substr(start + 2, end - start - 2));
        start = end + 2;
    }
    return out;
}

std::vector<const Json::Value*> matches(const Json::Value& root, const std::string& path) {
    std::vector<const Json::Value*> out;
    EXPECT_TRUE(JsonPath::Parse(root, path, &out, nullptr)) << path;
    return out;
}

TEST(JsonFormVocabulary, KeyTableHas189KeysAtTheirIndices) {
    ASSERT_EQ(sizeof(JsonForm::strJS) / sizeof(JsonForm::strJS[0]), 189u);
    const std::pair<int, const char*> spots[] = {
        {7, "DATA"}, {9, "G"},     {10, "G[%d]"}, {107, "ACT"},  {120, "VAL"}, {122, "MODE"},
        {135, "EF5"}, {136, "EF7"}, {142, "INST"}, {143, "SET"},  {144, "DEL"}, {145, "MEM"},
        {146, "DEST"}, {147, "PATH"}, {183, "%d_%d"}, {188, "RTA[%d]"}};
    for (const auto& s : spots) EXPECT_EQ(JsonForm::strJS[s.first], s.second) << "index " << s.first;

    std::set<std::string> distinct;
    int next = 0;
    for (const auto& row : vocabulary_rows::keyRows) {
        ASSERT_EQ(row.first, next);
        std::istringstream keys(row.keys);
        for (std::string key; keys >> key; ++next) {
            ASSERT_LT(next, 189);
            EXPECT_EQ(JsonForm::strJS[next], key) << "index " << next;
        }
    }
    EXPECT_EQ(next, 189);
    for (const std::string& key : JsonForm::strJS) distinct.insert(key);
    EXPECT_EQ(distinct.size(), 189u);
    // Both spellings are there.
    EXPECT_EQ(JsonForm::strJS[111], "STOP");
    EXPECT_EQ(JsonForm::strJS[113], "Stop");
}

TEST(JsonFormVocabulary, PathConstantsHoldTheirTexts) {
    EXPECT_EQ(vocabulary_rows::pathRows.size(), 136u);
    for (const auto& row : vocabulary_rows::pathRows) EXPECT_EQ(*row.constant, row.path) << row.name;
    EXPECT_EQ(JsonForm::strPthDagaGM_MSKBAINPMIN, "$.DATA.G[%d].M_[%d].M[%d].SK.BA.INP.MIN");
    EXPECT_EQ(JsonForm::strPthDataGM_MADR_act, "$.DATA.G[%d].M_[?(@.ACT == true)].M[?(@.ACT == true)].ADR");
}

TEST(JsonFormVocabulary, EveryPathIsWellFormedOnTheDefaultMaster) {
    const Json::Value master = loadMaster();
    for (const auto& row : vocabulary_rows::pathRows) {
        const std::string path = zeroFilled(*row.constant);
        std::vector<const Json::Value*> out;
        EXPECT_TRUE(JsonPath::Parse(master, path, &out, nullptr)) << row.name << " " << path;
        EXPECT_NO_THROW(JsonPath::compile(path)) << row.name;
    }
}

// The first instrument of the default master is the template of every new
// instrument: each concrete path below an instrument must find its node there.
TEST(JsonFormVocabulary, DefaultMasterCarriesEveryInstrumentMember) {
    const Json::Value master = loadMaster();
    ASSERT_TRUE(master["DATA"]["G"].isArray());
    ASSERT_EQ(master["DATA"]["G"].size(), 1u);
    for (const auto& row : vocabulary_rows::pathRows) {
        const std::string path = zeroFilled(*row.constant);
        if (path.rfind("$.DATA.G[0]", 0) != 0) continue;
        if (row.constant == &JsonForm::strPthDataGM_FmMenI) continue;  // menu lines come with the sensor menu
        if (!JsonPath::isConcrete(JsonPath::compile(path))) continue;
        EXPECT_EQ(matches(master, path).size(), 1u) << row.name << " " << path;
    }
    // And every path a reply template writes below an instrument.
    const std::map<std::string, std::string>* tables[] = {&JsonForm::mapGInstr,   &JsonForm::mapM_Instr,
                                                          &JsonForm::mapM_IInstr, &JsonForm::mapM_IDInstr,
                                                          &JsonForm::mapMInstr,   &JsonForm::mapMeasInstr,
                                                          &JsonForm::mapRtaInstr};
    int checked = 0;
    for (const auto* table : tables) {
        for (const auto& entry : *table) {
            for (const std::string& inTemplate : templatePaths(entry.second)) {
                std::string path = zeroFilled(inTemplate);
                path = replaced(path, "|~%s~|", "1");    // element name from the reply
                path = replaced(path, "[|>%Ts<|]", "");  // the list itself
                if (path.rfind("$.DATA.G[0]", 0) != 0) continue;
                EXPECT_EQ(matches(master, path).size(), 1u) << entry.first << " " << path;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 200);
    // Counts and the node kinds the filters and decoders rely on.
    const Json::Value& g = master["DATA"]["G"][0];
    EXPECT_EQ(master["DATA"]["GCT"], 0);
    EXPECT_EQ(g["ACT"], false);
    EXPECT_EQ(g["DL"], false);
    EXPECT_EQ(g["M_CT"], 1);
    EXPECT_EQ(g["A_CT"], 1);
    EXPECT_EQ(g["M_"][0]["MCT"], 1);
    EXPECT_EQ(g["A_"][0]["PCT"], 1);
    EXPECT_EQ(g["M_"].size(), 1u);
    EXPECT_EQ(g["M_"][0]["M"].size(), 1u);
    EXPECT_EQ(g["A_"].size(), 1u);
    EXPECT_EQ(g["A_"][0]["P"].size(), 1u);
    for (const Json::Value* node : {&g["M_"][0], &g["M_"][0]["M"][0], &g["A_"][0], &g["A_"][0]["P"][0]})
        EXPECT_EQ((*node)["ACT"], false);
}

TEST(JsonFormVocabulary, PlaceholdersFillPrintfStyle) {
    char text[128];
    std::snprintf(text, sizeof text, JsonForm::strPthDataGM_MADR.c_str(), 0, 2, 5);
    EXPECT_STREQ(text, "$.DATA.G[0].M_[2].M[5].ADR");
    std::snprintf(text, sizeof text, JsonForm::strPthDataGM_FmMenI.c_str(), 0, 1, 7);
    EXPECT_STREQ(text, "$.DATA.G[0].M_[1].FM.MEN.I07");
}

TEST(JsonFormVocabulary, FiltersAndWildcards) {
    Json::Value doc;
    ASSERT_TRUE(TALVERON::JSON::parse(
        R"({"DATA":{"G":[{"DL":false,"DLE":{"ZYK":{"VAL":"a"}}},{"DL":true,"DLE":{"ZYK":{"VAL":"b"}}}],)"
        R"("RTA":[]}})",
        doc));
    auto hits = matches(doc, JsonForm::strPthDataGDleZykVal_dl);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(*hits[0], "b");
    EXPECT_TRUE(matches(doc, JsonForm::strPthDataRTAAdr).empty());
}

}  // namespace
