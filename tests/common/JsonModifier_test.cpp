#include "JSONObject.h"
#include "JsonModifier.h"
#include "JsonText.h"
#include "Telegram.h"

#include <gtest/gtest.h>

#include <type_traits>

using TALVERON::Telegram;
using TALVERON::JSON::InstructionBody;
using TALVERON::JSON::JSONObject;
using TALVERON::JSON::ModifiedPath;

namespace {

Json::Value js(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(TALVERON::JSON::parse(text, v)) << text;
    return v;
}

std::string text(const Json::Value& v) { return TALVERON::JSON::toText(v); }
std::string text(const JSONObject& d) { return text(d.getRootValue()); }

void apply(JSONObject& d, const std::string& body, std::vector<ModifiedPath>* changes = nullptr) {
    JSONObject::modifyByInstruction(d, InstructionBody(js(body)), changes);
}

// The document comes first and the instructions second; neither a plain
// value nor a document stands for the instructions.
using Changes = std::vector<ModifiedPath>*;
using Applier_t = decltype(&JSONObject::modifyByInstruction);
static_assert(std::is_invocable_v<Applier_t, JSONObject&, const Telegram&, Changes>);
static_assert(std::is_invocable_v<Applier_t, JSONObject&, InstructionBody, Changes>);
static_assert(!std::is_invocable_v<Applier_t, Json::Value&, const Json::Value&, Changes>);
static_assert(!std::is_invocable_v<Applier_t, Telegram&, JSONObject&, Changes>);
static_assert(!std::is_invocable_v<Applier_t, JSONObject&, const Json::Value&, Changes>);

struct Case {
    const char* name;
    const char* before;
    const char* body;
    const char* after;
};

class Applier : public ::testing::TestWithParam<Case> {};

TEST_P(Applier, GivesTheExpectedDocument) {
    JSONObject d(GetParam().before);
    apply(d, GetParam().body);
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

// Entries in a row whose paths begin alike: each goes on from the nodes the
// one before went through only where they truly share a step.
INSTANTIATE_TEST_SUITE_P(SharedPrefixes, Applier, ::testing::Values(
    Case{"Neighbours", "{}",
         R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.A.B.X"},"VAL":1},{"DEST":{"PATH":"$.A.B.Y"},"VAL":2},
                                   {"DEST":{"PATH":"$.A.C"},"VAL":3},{"DEST":{"PATH":"$.D"},"VAL":4}]}}})",
         R"({"A":{"B":{"X":1,"Y":2},"C":3},"D":4})"},
    Case{"KeyThatBeginsLikeTheLastOne", "{}",
         R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.A.B"},"VAL":1},{"DEST":{"PATH":"$.A.BC"},"VAL":2},
                                   {"DEST":{"PATH":"$.AB.C"},"VAL":3},{"DEST":{"PATH":"$.A.B"},"VAL":4}]}}})",
         R"({"A":{"B":4,"BC":2},"AB":{"C":3}})"},
    Case{"IndexThatBeginsLikeTheLastOne", R"({"L":[0,0,0,0,0,0,0,0,0,0,0,0]})",
         R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.L[1]"},"VAL":1},{"DEST":{"PATH":"$.L[11]"},"VAL":11},
                                   {"DEST":{"PATH":"$.L[1]"},"VAL":5}]}}})",
         R"({"L":[0,5,0,0,0,0,0,0,0,0,0,11]})"},
    Case{"ThroughTheValueJustStored", "{}",
         R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.A"},"VAL":{"B":{"C":1}}},
                                   {"DEST":{"PATH":"$.A.B.D"},"VAL":2}]}}})",
         R"({"A":{"B":{"C":1,"D":2}}})"},
    // The element the first entry went through is gone after the DEL.
    Case{"AfterAnErasedElement", R"({"L":[{"A":1},{"A":2},{"A":3}]})",
         R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.L[2].A"},"VAL":9},null,{"DEST":{"PATH":"$.L[2].B"},"VAL":7}]},
                     "DEL":{"VAL":[null,{"DEST":{"PATH":"$.L[0]"},"MODE":0}]}}})",
         R"({"L":[{"A":2},{"A":9},{"B":7}]})"},
    Case{"AfterAnAppend", "{}",
         R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.L[]"},"VAL":1},{"DEST":{"PATH":"$.L[]"},"VAL":2},
                                   {"DEST":{"PATH":"$.L[0]"},"VAL":0}]}}})",
         R"({"L":[0,2]})"}
), [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Entries that go back and forth between two parts of the document each go
// on from the last entry in their part; a part below the node an entry stored
// into is walked again.
INSTANTIATE_TEST_SUITE_P(TwoParts, Applier, ::testing::Values(
    Case{"BackAndForth", R"({"A":{"B":{}},"D":{"E":{}}})",
         R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.A.B.X"},"VAL":1},{"DEST":{"PATH":"$.D.E.Y"},"VAL":2},
                                   {"DEST":{"PATH":"$.A.B.Z"},"VAL":3},{"DEST":{"PATH":"$.D.E.W"},"VAL":4},
                                   {"DEST":{"PATH":"$.A.C"},"VAL":5},{"DEST":{"PATH":"$.D.E"},"VAL":6}]}}})",
         R"({"A":{"B":{"X":1,"Z":3},"C":5},"D":{"E":6}})"},
    Case{"RootStoredIntoWhileTheOtherPartWaits", "{}",
         R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.A.B"},"VAL":1},{"DEST":{"PATH":"$.Z.Y"},"VAL":1},
                                   {"DEST":{"PATH":"$"},"VAL":{"Z":{"Q":0}}},{"DEST":{"PATH":"$.Z.W"},"VAL":2}]}}})",
         R"({"Z":{"Q":0,"W":2}})"}
), [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

struct Refusal {
    const char* name;
    const char* body;
};

class ApplierRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(ApplierRefuses, TheWholeBodyAndChangesNothing) {
    JSONObject d(R"({"A":{"V":5},"L":[1,2]})");
    const std::string before = text(d);
    std::vector<ModifiedPath> changes;
    EXPECT_THROW(apply(d, GetParam().body, &changes), std::exception);
    EXPECT_EQ(text(d), before);
    EXPECT_TRUE(changes.empty());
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

// Bodies whose last entry clashes with what the earlier ones left: all of
// them is undone, whatever the earlier entries did.
class ApplierUndoes : public ::testing::TestWithParam<Refusal> {};

TEST_P(ApplierUndoes, EveryEarlierEntry) {
    JSONObject d(R"({"A":{"V":5,"W":{"X":1}},"L":[1,2,3],"N":null})");
    const std::string before = text(d);
    std::vector<ModifiedPath> changes{{ModifiedPath::Set, "$.EARLIER"}};
    EXPECT_THROW(apply(d, GetParam().body, &changes), std::exception);
    EXPECT_EQ(text(d), before);
    ASSERT_EQ(changes.size(), 1u);  // what the caller had stays, nothing of this body
}

#define CLASH R"({"DEST":{"PATH":"$.A.V.Z"},"VAL":1})"
INSTANTIATE_TEST_SUITE_P(Table, ApplierUndoes, ::testing::Values(
    Refusal{"MemberBelowAValueJustStored",
            R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.A"},"VAL":5},{"DEST":{"PATH":"$.A.B"},"VAL":1}]}}})"},
    Refusal{"OverwrittenObject", R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.A.W"},"VAL":7},)" CLASH "]}}}"},
    Refusal{"CreatedBranch", R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.NEW.X[2].Y"},"VAL":7},)" CLASH "]}}}"},
    Refusal{"NullMadeContainer", R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.N.X"},"VAL":7},)" CLASH "]}}}"},
    Refusal{"GrownArray", R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.L[6]"},"VAL":7},)" CLASH "]}}}"},
    Refusal{"Appended", R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.L[]"},"VAL":7},)" CLASH "]}}}"},
    Refusal{"DeletedMember",
            R"({"INST":{"DEL":{"VAL":[{"DEST":{"PATH":"$.A.W"}}]},"SET":{"VAL":[null,)" CLASH "]}}}"},
    Refusal{"ErasedElement",
            R"({"INST":{"DEL":{"VAL":[{"DEST":{"PATH":"$.L[0]"},"MODE":0}]},"SET":{"VAL":[null,)" CLASH "]}}}"},
    Refusal{"NulledElement",
            R"({"INST":{"DEL":{"VAL":[{"DEST":{"PATH":"$.L[1]"},"MODE":1}]},"SET":{"VAL":[null,)" CLASH "]}}}"},
    Refusal{"EmptiedList",
            R"({"INST":{"DEL":{"VAL":[{"DEST":{"PATH":"$.L[]"}}]},"SET":{"VAL":[null,)" CLASH "]}}}"},
    // Each entry works on what the one before left.
    Refusal{"ChainOnOneList",
            R"({"INST":{"DEL":{"VAL":[null,{"DEST":{"PATH":"$.L[0]"},"MODE":0},null,{"DEST":{"PATH":"$.A"}}]},
                        "SET":{"VAL":[{"DEST":{"PATH":"$.L[0]"},"VAL":9},null,{"DEST":{"PATH":"$.L[]"},"VAL":{"K":1}},
                                      null,{"DEST":{"PATH":"$.L[1][3]"},"VAL":2}]}}})"},
    Refusal{"MalformedLaterEntry", R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.A.V"},"VAL":7},
                                                         {"DEST":{"PATH":"$.A[x"},"VAL":1}]}}})"}
), [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });
#undef CLASH

// Undoing entries that went on from the nodes of the one before.
INSTANTIATE_TEST_SUITE_P(SharedPrefixes, ApplierUndoes, ::testing::Values(
    Refusal{"OverwrittenAndCreatedNeighbours",
            R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.A.W.X"},"VAL":2},{"DEST":{"PATH":"$.A.W.Y.Z"},"VAL":3},
                                      {"DEST":{"PATH":"$.A.W.Y.Q"},"VAL":4},{"DEST":{"PATH":"$.A.V.Z"},"VAL":1}]}}})"},
    Refusal{"GrownThenBeyondTheBound",
            R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.L[5]"},"VAL":2},{"DEST":{"PATH":"$.L[1006]"},"VAL":3}]}}})"},
    Refusal{"MalformedNeighbour",
            R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.A.W.X"},"VAL":2},{"DEST":{"PATH":"$.A.W.X["},"VAL":3}]}}})"}
), [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// The refusal names the entry and what is wrong, also for an entry that
// shares the beginning of its path with the one before.
TEST(Applier, RefusalTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {R"([{"DEST":{"PATH":"$.A.V"},"VAL":1},{"DEST":{"PATH":"$.A.V[x"},"VAL":1}])",
         R"(INST.SET.VAL[1]: malformed JSON path "$.A.V[x" at 6: expected an index)"},
        {R"([{"DEST":{"PATH":"$.A.V"},"VAL":1},{"DEST":{"PATH":"$.A.V[*]"},"VAL":1}])",
         R"(INST.SET.VAL[1]: "$.A.V[*]" is not a concrete path)"},
        {R"([{"DEST":{"PATH":"$.A.V"},"VAL":1},{"DEST":{"PATH":"$.A.V.X"},"VAL":1}])",
         R"(INST.SET.VAL[1]: "X" below a value that is no object)"},
        {R"([{"DEST":{"PATH":"$.A.V"},"VAL":1},{"DEST":{"PATH":"$.A.V[0]"},"VAL":1}])",
         "INST.SET.VAL[1]: index below a value that is no array"},
        {R"([{"DEST":{"PATH":"$.L[0]"},"VAL":1},{"DEST":{"PATH":"$.L[1002]"},"VAL":1}])",
         "INST.SET.VAL[1]: index 1002 grows an array of 2 too far"},
        {R"([{"DEST":{"PATH":"$.A.V"},"VAL":1},{"DEST":{"PATH":"$.A.V[]"},"VAL":1}])",
         R"(INST.SET.VAL[1]: "$.A.V[]" names a list below a value that is no array)"},
    };
    for (const auto& [entries, why] : cases) {
        SCOPED_TRACE(entries);
        Json::Value doc = js(R"({"A":{"V":5},"L":[1,2]})");
        try {
            TALVERON::JSON::JsonModifier::apply(doc, InstructionBody(js(std::string(R"({"INST":{"SET":{"VAL":)") +
                                                                        entries + "}}}")),
                                                nullptr);
            ADD_FAILURE() << "not refused";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), why);
        }
        EXPECT_EQ(text(doc), R"({"A":{"V":5},"L":[1,2]})");
    }
}

TEST(Applier, LaterEntriesSeeWhatEarlierOnesLeft) {
    JSONObject d(R"({"L":[]})");
    apply(d, R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.L[999]"},"VAL":1},
                                       {"DEST":{"PATH":"$.L[1998].K"},"VAL":3}]}}})");
    EXPECT_EQ(d.getRootValue()["L"].size(), 1999u);
    EXPECT_EQ(text(d.getRootValue()["L"][1998]), R"({"K":3})");
}

TEST(Applier, DropsTheDocumentsCachedText) {
    JSONObject d(R"({"A":1})");
    EXPECT_EQ(d.getRepresentation(), R"({"A":1})");
    apply(d, R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.A"},"VAL":2}]}}})");
    EXPECT_EQ(d.getRepresentation(), R"({"A":2})");
}

TEST(Applier, GrowthUpToTheBoundIsAccepted) {
    JSONObject d(R"({"L":[1,2]})");
    apply(d, R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.L[1001]"},"MODE":0,"VAL":1}]}}})");
    EXPECT_EQ(d.getRootValue()["L"].size(), 1002u);
}

TEST(Applier, ReportsTheChangedPathsInOrder) {
    JSONObject d(R"({"A":1})");
    std::vector<ModifiedPath> changes;
    apply(d, R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.B"},"MODE":0,"VAL":2}]},
                         "DEL":{"VAL":[null,{"DEST":{"PATH":"$.A"},"MODE":0}]}}})", &changes);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].kind, ModifiedPath::Set);
    EXPECT_EQ(changes[0].strPath, "$.B");
    EXPECT_EQ(changes[1].kind, ModifiedPath::Del);
    EXPECT_EQ(changes[1].strPath, "$.A");
}

}  // namespace
