#include "JSONObject.h"
#include "JsonText.h"

#include <gtest/gtest.h>

using TALVERON::JSON::JSONObject;
using TALVERON::JSON::ModifiedPath;

namespace {

Json::Value js(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(TALVERON::JSON::parse(text, v)) << text;
    return v;
}

std::string text(const Json::Value& v) { return TALVERON::JSON::toText(v); }

struct Case {
    const char* name;
    const char* before;
    const char* body;
    const char* after;
};

class Applier : public ::testing::TestWithParam<Case> {};

TEST_P(Applier, GivesTheExpectedDocument) {
    Json::Value d = js(GetParam().before);
    JSONObject::modifyByInstruction(d, js(GetParam().body), nullptr);
    EXPECT_EQ(text(d), text(js(GetParam().after)));
}

INSTANTIATE_TEST_SUITE_P(Table, Applier, ::testing::Values(
    Case{"CreatesWhatIsMissing", "{}",
         R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.DATA.G[2].M_[1].ADR"},"MODE":0,"VAL":"21"}]}}})",
         R"({"DATA":{"G":[null,null,{"M_":[null,{"ADR":"21"}]}]}})"},
    Case{"StoresObjectsAndNull", R"({"A":{"B":1}})",
         R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.A"},"MODE":0,"VAL":{"C":[1,2]}},
                                   {"DEST":{"PATH":"$.N"},"MODE":0,"VAL":null}]}}})",
         R"({"A":{"C":[1,2]},"N":null})"},
    Case{"SkipsNullEntriesAndNullPaths", R"({"A":1})",
         R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":null},"MODE":0,"VAL":null},null,
                                   {"DEST":{"PATH":"$.B"},"MODE":0,"VAL":2}]}}})",
         R"({"A":1,"B":2})"},
    Case{"DelMemberAndMode0Erases", R"({"A":{"X":1,"Y":2},"L":[0,1,2,3]})",
         R"({"INST":{"DEL":{"VAL":[{"DEST":{"PATH":"$.A.X"},"MODE":0},{"DEST":{"PATH":"$.L[1]"},"MODE":0}]}}})",
         R"({"A":{"Y":2},"L":[0,2,3]})"},
    Case{"DelMode1LeavesTheSlot", R"({"L":[0,1,2,3]})",
         R"({"INST":{"DEL":{"VAL":[{"DEST":{"PATH":"$.L[1]"},"MODE":1}]}}})",
         R"({"L":[0,null,2,3]})"},
    Case{"Mode0EntriesShiftLaterIndices", R"({"L":[0,1,2,3]})",
         R"({"INST":{"DEL":{"VAL":[{"DEST":{"PATH":"$.L[0]"},"MODE":0},{"DEST":{"PATH":"$.L[0]"},"MODE":0}]}}})",
         R"({"L":[2,3]})"},
    Case{"DelOfMissingNodeDoesNothing", R"({"A":1})",
         R"({"INST":{"DEL":{"VAL":[{"DEST":{"PATH":"$.B.C"},"MODE":0},{"DEST":{"PATH":"$.A[3]"},"MODE":0}]}}})",
         R"({"A":1})"},
    // One running count: SET 0, DEL 1, SET 2 run in that order.
    Case{"MixedBodyRunsInIndexOrder", R"({"L":[1,2]})",
         R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.L[2]"},"MODE":0,"VAL":3},null,
                                   {"DEST":{"PATH":"$.L[0]"},"MODE":0,"VAL":9}]},
                     "DEL":{"VAL":[null,{"DEST":{"PATH":"$.L[0]"},"MODE":0}]}}})",
         R"({"L":[9,3]})"},
    Case{"ListReplacedByEmptyThenAppend", R"({"L":[7,8,9]})",
         R"({"INST":{"DEL":{"VAL":[{"DEST":{"PATH":"$.L[]"},"MODE":0,"VAL":""}]},
                     "SET":{"VAL":[null,{"DEST":{"PATH":"$.L[]"},"MODE":0,"VAL":"a"},
                                   {"DEST":{"PATH":"$.L[]"},"MODE":0,"VAL":"b"}]}}})",
         R"({"L":["a","b"]})"},
    Case{"AppendCreatesTheList", "{}",
         R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.X.L[]"},"MODE":0,"VAL":{"K":1}}]}}})",
         R"({"X":{"L":[{"K":1}]}})"},
    Case{"BodyWithoutInstructions", R"({"A":1})", R"({"INST":{"CID":5}})", R"({"A":1})"}
), [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

struct Refusal {
    const char* name;
    const char* body;
};

class ApplierRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(ApplierRefuses, TheWholeBodyAndChangesNothing) {
    Json::Value d = js(R"({"A":{"V":5},"L":[1,2]})");
    const std::string before = text(d);
    EXPECT_THROW(JSONObject::modifyByInstruction(d, js(GetParam().body), nullptr), std::exception);
    EXPECT_EQ(text(d), before);
}

// Each body starts with a good entry that must not be applied either.
#define GOOD R"({"DEST":{"PATH":"$.A.NEW"},"MODE":0,"VAL":1})"
INSTANTIATE_TEST_SUITE_P(Table, ApplierRefuses, ::testing::Values(
    Refusal{"NumericPath", R"({"INST":{"SET":{"VAL":[)" GOOD R"(,{"DEST":{"PATH":12},"MODE":0,"VAL":1}]}}})"},
    Refusal{"ObjectPath", R"({"INST":{"SET":{"VAL":[)" GOOD R"(,{"DEST":{"PATH":{"x":1}},"VAL":1}]}}})"},
    Refusal{"MalformedPath", R"({"INST":{"SET":{"VAL":[)" GOOD R"(,{"DEST":{"PATH":"$.A[x"},"VAL":1}]}}})"},
    Refusal{"Wildcard", R"({"INST":{"SET":{"VAL":[)" GOOD R"(,{"DEST":{"PATH":"$.L[*]"},"VAL":1}]}}})"},
    Refusal{"Filter", R"({"INST":{"DEL":{"VAL":[)" GOOD R"(,{"DEST":{"PATH":"$.L[?(@.X == true)]"}}]}}})"},
    Refusal{"HugeIndex", R"({"INST":{"SET":{"VAL":[)" GOOD R"(,{"DEST":{"PATH":"$.L[999999999]"},"VAL":1}]}}})"},
    Refusal{"IndexPastGrowthBound", R"({"INST":{"SET":{"VAL":[)" GOOD R"(,{"DEST":{"PATH":"$.L[1002]"},"VAL":1}]}}})"},
    Refusal{"MemberOfNumber", R"({"INST":{"SET":{"VAL":[)" GOOD R"(,{"DEST":{"PATH":"$.A.V.X"},"VAL":1}]}}})"},
    Refusal{"IndexIntoObject", R"({"INST":{"SET":{"VAL":[)" GOOD R"(,{"DEST":{"PATH":"$.A[0]"},"VAL":1}]}}})"},
    Refusal{"DeleteRoot", R"({"INST":{"DEL":{"VAL":[)" GOOD R"(,{"DEST":{"PATH":"$"}}]}}})"},
    Refusal{"EntryNotObject", R"({"INST":{"SET":{"VAL":[)" GOOD R"(,"text"]}}})"},
    Refusal{"ValNotArray", R"({"INST":{"SET":{"VAL":{"DEST":{"PATH":"$.B"}}}}})"}
), [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });
#undef GOOD

TEST(Applier, GrowthUpToTheBoundIsAccepted) {
    Json::Value d = js(R"({"L":[1,2]})");
    JSONObject::modifyByInstruction(
        d, js(R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.L[1001]"},"MODE":0,"VAL":1}]}}})"), nullptr);
    EXPECT_EQ(d["L"].size(), 1002u);
}

TEST(Applier, ReportsTheChangedPathsInOrder) {
    Json::Value d = js(R"({"A":1})");
    std::vector<ModifiedPath> changes;
    JSONObject::modifyByInstruction(
        d, js(R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.B"},"MODE":0,"VAL":2}]},
                          "DEL":{"VAL":[null,{"DEST":{"PATH":"$.A"},"MODE":0}]}}})"), &changes);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].kind, ModifiedPath::Set);
    EXPECT_EQ(changes[0].strPath, "$.B");
    EXPECT_EQ(changes[1].kind, ModifiedPath::Del);
    EXPECT_EQ(changes[1].strPath, "$.A");
}

}  // namespace
