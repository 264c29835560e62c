#include "JsonForm.h"
#include "JsonText.h"
#include "Logger.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <boost/format.hpp>

#include <string>
#include <typeinfo>
#include <vector>

using ZELMARK::Fieldlink::JsonForm;
using TALVERON::Telegram;

namespace {

std::string text(const Json::Value& v) { return TALVERON::JSON::toText(v); }

TEST(JsonForm, TemplatesParse) {
    for (const std::string* t : {&JsonForm::strDataInstrSetValRaw, &JsonForm::strDataInstrDelValRaw,
                                 &JsonForm::strInstrSetMem, &JsonForm::strInstrSetMem_i, &JsonForm::strQdScanDummy}) {
        Json::Value v;
        EXPECT_TRUE(TALVERON::JSON::parse(*t, v)) << *t;
    }
}

TEST(JsonForm, UntouchedSetTemplateCarriesNullPathAndValue) {
    Telegram t(JsonForm::strDataInstrSetValRaw);
    EXPECT_EQ(t.sdwFirstWord, 1);
    EXPECT_EQ(t.sdwDestination, 0);
    EXPECT_EQ(t.sdwThirdWord, 0);
    EXPECT_EQ(t.sdwLevel, 20);
    const Json::Value& e = t.getRootValue()["INST"]["SET"]["VAL"][0];
    EXPECT_TRUE(e["DEST"]["PATH"].isNull());
    EXPECT_TRUE(e["VAL"].isNull());
}

TEST(JsonForm, EntryBeyondTheEndCopiesEntryZeroAndLeavesNullsBetween) {
    Telegram t(JsonForm::strDataInstrSetValRaw);
    Json::Value node(Json::objectValue);
    node["ACT"] = true;
    node["ADR"] = "01";
    JsonForm::vInstrSetVal(&t, 3, "$.DATA.G[1]", node, 0, false);
    EXPECT_EQ(text(t.getRootValue()),
              R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":null},"MODE":0,"VAL":null},null,null,)"
              R"({"DEST":{"PATH":"$.DATA.G[1]"},"MODE":0,"VAL":{"ACT":true,"ADR":"01"}}]}}})");
}

// Later entries are entry 0 with their own path, value and mode: its other
// members stay, its value does not.
TEST(JsonForm, LaterEntriesKeepEntryZerosOtherMembers) {
    Telegram t(R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":null,"K":1},"MODE":0,"VAL":[1,2],"X":"x"}]}}})");
    Json::Value v("new");
    JsonForm::vInstrSetVal(&t, 1, "$.A", v, 1, false);
    EXPECT_EQ(text(t.getRootValue()["INST"]["SET"]["VAL"][1]),
              R"({"DEST":{"K":1,"PATH":"$.A"},"MODE":1,"VAL":"new","X":"x"})");
    // A value taken from entry 0 itself.
    JsonForm::vInstrSetVal(&t, 2, "$.B", t.getRootValue()["INST"]["SET"]["VAL"][0]["VAL"], 0, false);
    EXPECT_EQ(text(t.getRootValue()["INST"]["SET"]["VAL"][2]["VAL"]), "[1,2]");
}

// Paths are filled as boost::format fills them, refusals included.
TEST(JsonForm, FillIndicesAsTheFormatterDoes) {
    const struct {
        std::string format;
        std::vector<unsigned> indices;
    } cases[] = {
        {"$.DATA.G[%d].ACT", {0}},
        {"$.DATA.G[%d].M_[%d].M[%d].BE", {1, 10, 255}},
        {"$.DATA.G[%d].M_[%d].FM.MEN.I%02d", {2, 3, 7}},
        {"$.DATA.G[%d].M_[%d].FM.MEN.I%02d", {2, 3, 123}},
        {"no index", {}},
        {"%d%d", {4, 5}},
        {"$.L[%d]", {65535}},
        {"$.L[%x]", {255}},       // another directive
        {"100%% $.L[%d]", {1}},   // a literal percent
        {"$.L[%d]", {1, 2}},      // more indices than directives: refused
        {"$.L[%d][%d]", {1}},     // fewer: refused
        {"$.L[%d", {1}},
        {"$.L[%", {1}},
        {"$.L[%00d]", {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        std::string expected;
        try {
            boost::format f(c.format);
            for (unsigned i : c.indices) f % i;
            expected = f.str();
        } catch (const boost::io::format_error& e) {
            expected = std::string("refused: ") + typeid(e).name();
        }
        std::string filled;
        try {
            if (c.indices.size() == 0) filled = JsonForm::strFillIndices(c.format, {});
            if (c.indices.size() == 1) filled = JsonForm::strFillIndices(c.format, {c.indices[0]});
            if (c.indices.size() == 2) filled = JsonForm::strFillIndices(c.format, {c.indices[0], c.indices[1]});
            if (c.indices.size() == 3) {
                filled = JsonForm::strFillIndices(c.format, {c.indices[0], c.indices[1], c.indices[2]});
            }
        } catch (const boost::io::format_error& e) {
            filled = std::string("refused: ") + typeid(e).name();
        }
        EXPECT_EQ(filled, expected);
    }
}

// What else entry 0 holds is copied into the later entries.
TEST(JsonForm, LaterEntriesCopyWhatEntryZeroHolds) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":null,"W":2},"X":1,"MODE":0,"VAL":null}]}}})",
         R"({"DEST":{"PATH":"$.A","W":2},"MODE":0,"VAL":5,"X":1})"},
        {R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":null},"VAL":null,"X":1}]}}})",
         R"({"DEST":{"PATH":"$.A"},"MODE":0,"VAL":5,"X":1})"},
        {R"({"INST":{"SET":{"VAL":[{"DEST":null,"MODE":0,"VAL":null}]}}})", R"({"DEST":{"PATH":"$.A"},"MODE":0,"VAL":5})"},
        {R"({"INST":{"SET":{"VAL":[{"DEST":{"P":1},"MODE":0,"VAL":null}]}}})",
         R"({"DEST":{"P":1,"PATH":"$.A"},"MODE":0,"VAL":5})"},
        {R"({"INST":{"SET":{"VAL":[null]}}})", R"({"DEST":{"PATH":"$.A"},"MODE":0,"VAL":5})"},
        {R"({"INST":{"SET":{"VAL":[]}}})", R"({"DEST":{"PATH":"$.A"},"MODE":0,"VAL":5})"},
    };
    for (const auto& [body, want] : cases) {
        SCOPED_TRACE(body);
        Telegram t(body);
        Json::Value v(5);
        JsonForm::vInstrSetVal(&t, 1, "$.A", v, 0, false);
        EXPECT_EQ(text(t.getRootValue()["INST"]["SET"]["VAL"][1]), want);
    }
}

TEST(JsonForm, EachEntryCarriesItsOwnMode) {
    Telegram t(JsonForm::strDataInstrSetValRaw);
    Json::Value v(1);
    JsonForm::vInstrSetVal(&t, 0, "$.A", v, 3, false);
    JsonForm::vInstrSetVal(&t, 1, "$.B", v, 7, false);
    JsonForm::vInstrSetVal(&t, 2, "$.C", v, 0, false);
    EXPECT_EQ(text(t.getRootValue()),
              R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.A"},"MODE":3,"VAL":1},{"DEST":{"PATH":"$.B"},"MODE":7,"VAL":1},)"
              R"({"DEST":{"PATH":"$.C"},"MODE":0,"VAL":1}]}}})");
    EXPECT_TRUE(t.getRootValue()["INST"]["SET"]["VAL"][1]["MODE"].isUInt());
}

// One SetList for a run of entries writes what vInstrSetVal writes entry by
// entry: entry 0 read once, before or after it is written, decides the same.
TEST(JsonForm, SetListWritesWhatSingleWritesDo) {
    struct Write {
        unsigned index;
        const char* path;
        int value;
        unsigned mode;
    };
    const std::vector<std::vector<Write>> runs = {
        {{0, "$.A", 1, 0}, {1, "$.B", 2, 3}, {3, "$.D", 4, 0}, {2, "$.C", 3, 0}, {1, "$.B2", 5, 0}},
        {{1, "$.B", 2, 0}, {0, "$.A", 1, 7}, {2, "$.C", 3, 0}},
    };
    const std::string bodies[] = {
        JsonForm::strDataInstrSetValRaw,
        R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":null,"K":1},"MODE":0,"VAL":[1,2],"X":"x"}]}}})",
        R"({"INST":{"SET":{"VAL":[null]}}})",
        R"({"INST":{"SET":{"VAL":[]}}})",
        R"({"INST":{"DEL":{"VAL":[null]},"SET":{"VAL":[{"DEST":{"PATH":null},"MODE":0,"VAL":null}]}}})",
        "{}",
    };
    for (const std::string& body : bodies) {
        for (const auto& run : runs) {
            SCOPED_TRACE(body);
            Telegram single(body), together(body);
            JsonForm::SetList list(together.getRootValue());
            for (const Write& w : run) {
                JsonForm::vInstrSetVal(single.getRootValue(), w.index, w.path, Json::Value(w.value), w.mode, false);
                list.vWrite(w.index, w.path, Json::Value(w.value), w.mode);
            }
            EXPECT_EQ(text(together.getRootValue()), text(single.getRootValue()));
        }
    }
    // Made but not written, it leaves the body as it is.
    Telegram blank("{}");
    { JsonForm::SetList unused(blank.getRootValue()); }
    EXPECT_EQ(text(blank.getRootValue()), "{}");
}

TEST(JsonForm, ValuesMayBeObjectsNullOrPlain) {
    Telegram t(JsonForm::strDataInstrSetValRaw);
    Json::Value obj(Json::objectValue), none, plain("12.5");
    obj["M"] = Json::Value(Json::arrayValue);
    JsonForm::vInstrSetVal(&t, 0, "$.A", obj, 0, false);
    JsonForm::vInstrSetVal(&t, 1, "$.B", none, 0, false);
    JsonForm::vInstrSetVal(&t, 2, "$.C", plain, 0, false);
    const Json::Value& list = t.getRootValue()["INST"]["SET"]["VAL"];
    EXPECT_EQ(text(list[0]["VAL"]), R"({"M":[]})");
    EXPECT_TRUE(list[1]["VAL"].isNull());
    EXPECT_EQ(list[1]["DEST"]["PATH"], "$.B");
    EXPECT_EQ(list[2]["VAL"], "12.5");
}

TEST(JsonForm, MixedBodyWithOneRunningCount) {
    Telegram t(JsonForm::strDataInstrSetValRaw);
    Json::Value v(1);
    JsonForm::vInstrSetVal(&t, 0, "$.L[0]", v, 0, false);
    JsonForm::vInstrDelVal(&t, 1, "$.L[1]", 1);
    JsonForm::vInstrSetVal(&t, 2, "$.L[2]", v, 0, false);
    const Json::Value& inst = t.getRootValue()["INST"];
    ASSERT_EQ(inst["SET"]["VAL"].size(), 3u);
    EXPECT_TRUE(inst["SET"]["VAL"][1].isNull());
    ASSERT_EQ(inst["DEL"]["VAL"].size(), 2u);
    EXPECT_TRUE(inst["DEL"]["VAL"][0].isNull());
    EXPECT_EQ(text(inst["DEL"]["VAL"][1]), R"({"DEST":{"PATH":"$.L[1]"},"MODE":1})");

    // The applier runs it: SET L[0], DEL L[1] (slot kept), SET L[2].
    TALVERON::JSON::JSONObject doc(R"({"L":[0,5,6]})");
    TALVERON::JSON::JSONObject::modifyByInstruction(doc, t, nullptr);
    EXPECT_EQ(text(doc.getRootValue()), R"({"L":[1,null,1]})");
}

TEST(JsonForm, DelTemplateEntries) {
    Telegram t(JsonForm::strDataInstrDelValRaw);
    JsonForm::vInstrDelVal(&t, 0, "$.DATA.G[0].M_[2]", 1);
    JsonForm::vInstrDelVal(&t, 1, "$.DATA.G[0].M_[1]", 0);
    EXPECT_EQ(text(t.getRootValue()["INST"]["DEL"]["VAL"]),
              R"([{"DEST":{"PATH":"$.DATA.G[0].M_[2]"},"MODE":1},{"DEST":{"PATH":"$.DATA.G[0].M_[1]"},"MODE":0}])");
}

TEST(JsonForm, LogsTheBodyOnlyWhenAsked) {
    vextest::TempDir dir;
    Json::Value cfg;
    cfg["LOGPATH"] = dir.path();
    cfg["LOGNAME"] = "form";
    cfg["LOGEXT"] = "log";
    cfg["LOGLEVEL"] = 0;
    TALVERON::Logger::Instance().configure(cfg);
    Telegram t(JsonForm::strDataInstrSetValRaw);
    Json::Value v("quiet");
    JsonForm::vInstrSetVal(&t, 0, "$.Q", v, 0, false);
    Json::Value w("loud");
    JsonForm::vInstrSetVal(&t, 1, "$.L", w, 0, true);
    TALVERON::Logger::Instance().ForceFlushLog();
    const std::string log = vextest::readFile(dir.file("form.log"));
    TALVERON::Logger::Instance().reset();
    EXPECT_EQ(log.find("JsonForm: vInstrSetVal "), log.rfind("JsonForm: vInstrSetVal "));  // one line only
    EXPECT_NE(log.find(R"(JsonForm: vInstrSetVal {"INST":{"SET":{"VAL":[)"), std::string::npos);
    EXPECT_NE(log.find("loud"), std::string::npos);
}

}  // namespace
