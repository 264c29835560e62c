#include "JsonPath.h"
#include "JsonText.h"

#include <gtest/gtest.h>

#include <stdexcept>

using TALVERON::JSON::JsonPath;

namespace {

Json::Value doc() {
    Json::Value d;
    TALVERON::JSON::parse(R"({
      "DATA": {
        "GCT": 3,
        "G": [
          {"ADR": "01", "DL": true,  "ACT": true,  "ID": 5,
           "M_": [{"ACT": true, "ADR": "00"}, {"ACT": false, "ADR": "01"}, {"ACT": true, "ADR": "02"}]},
          {"ADR": "02", "DL": false, "ACT": true,  "ID": 7, "M_": []},
          {"ADR": "03", "DL": true,  "ACT": false, "ID": 5.5, "INP": {"MODE": 2},
           "M_": [{"ACT": true, "ADR": "10"}]}
        ],
        "EMPTY": []
      }
    })", d);
    return d;
}

struct Case {
    const char* path;
    std::vector<std::string> paths;  // concrete paths of the matches, in order
};

class JsonPathMatch : public ::testing::TestWithParam<Case> {};

TEST_P(JsonPathMatch, FindsTheNodesInDocumentOrder) {
    const Json::Value d = doc();
    std::vector<const Json::Value*> out;
    std::vector<std::string> paths;
    ASSERT_TRUE(JsonPath::Parse(d, GetParam().path, &out, &paths));
    EXPECT_EQ(paths, GetParam().paths);
    ASSERT_EQ(out.size(), paths.size());
    // Every pointer is the node its path names.
    for (std::size_t k = 0; k < out.size(); ++k) {
        std::vector<const Json::Value*> again;
        JsonPath::Parse(d, paths[k], &again, nullptr);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0], out[k]);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, JsonPathMatch, ::testing::Values(
    Case{"$", {"$"}},
    Case{"$.DATA.GCT", {"$.DATA.GCT"}},
    Case{"$.DATA.G[1].ADR", {"$.DATA.G[1].ADR"}},
    Case{"$.DATA.G[*].ADR", {"$.DATA.G[0].ADR", "$.DATA.G[1].ADR", "$.DATA.G[2].ADR"}},
    Case{"$.DATA.EMPTY[*]", {}},
    Case{"$.DATA.G[1].M_[*].ADR", {}},
    Case{"$.DATA.G[?(@.DL == true)].ADR", {"$.DATA.G[0].ADR", "$.DATA.G[2].ADR"}},
    Case{"$.DATA.G[?(@.DL == false)].ADR", {"$.DATA.G[1].ADR"}},
    Case{"$.DATA.G[?(@.DL==true)].ADR", {"$.DATA.G[0].ADR", "$.DATA.G[2].ADR"}},
    Case{"$.DATA.G[?(@.ID == 5)].ADR", {"$.DATA.G[0].ADR"}},
    Case{"$.DATA.G[?(@.ID==7)].ADR", {"$.DATA.G[1].ADR"}},
    Case{"$.DATA.G[?(@.ID == 5.5)].ADR", {"$.DATA.G[2].ADR"}},
    Case{"$.DATA.G[?(@.INP.MODE == 2)].ADR", {"$.DATA.G[2].ADR"}},
    Case{"$.DATA.G[?(@.DL == true)].M_[?(@.ACT == true)].ADR",
         {"$.DATA.G[0].M_[0].ADR", "$.DATA.G[0].M_[2].ADR", "$.DATA.G[2].M_[0].ADR"}},
    Case{"$.DATA.G[?(@.ACT == 1)].ADR", {}},          // a number never equals a boolean
    Case{"$.DATA.G[7].ADR", {}},                      // index past the end
    Case{"$.DATA.NONE.X", {}},
    Case{"$.DATA.GCT.X", {}},                         // member of a number
    Case{"$.DATA[0]", {}}                             // index into an object
));

class JsonPathMalformed : public ::testing::TestWithParam<const char*> {};

TEST_P(JsonPathMalformed, IsRefusedWithoutMatches) {
    const Json::Value d = doc();
    std::vector<const Json::Value*> out;
    EXPECT_FALSE(JsonPath::Parse(d, GetParam(), &out, nullptr));
    EXPECT_TRUE(out.empty());
    EXPECT_THROW(JsonPath::compile(GetParam()), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Table, JsonPathMalformed, ::testing::Values(
    "", "DATA.G", "$DATA", "$.", "$..G", "$.DATA.G[", "$.DATA.G[x]", "$.DATA.G[-1]", "$.DATA.G[1",
    "$.DATA.G[12345678901]", "$.DATA.G[?(@.DL == maybe)]", "$.DATA.G[?(@.DL = true)]", "$.DATA.G[?(DL == true)]",
    "$.DATA.G[?(@.DL == true)", "$.DATA.G[]x", "$.DATA.G[0]]", "$.A\x01" "B"));

TEST(JsonPath, ConcreteAndTextForms) {
    EXPECT_TRUE(JsonPath::isConcrete(JsonPath::compile("$.DATA.G[3].M_[0]")));
    EXPECT_FALSE(JsonPath::isConcrete(JsonPath::compile("$.DATA.G[*]")));
    EXPECT_FALSE(JsonPath::isConcrete(JsonPath::compile("$.DATA.G[?(@.DL == true)]")));
    EXPECT_EQ(JsonPath::toText(JsonPath::compile("$.DATA.G[?(@.DL==true)].M_[2].L[]")),
              "$.DATA.G[?(@.DL == true)].M_[2].L[]");
    // Literals print as written: a tiny fraction must not come back as 0.
    EXPECT_EQ(JsonPath::toText(JsonPath::compile("$.G[?(@.X==0.000000000000000000000000000001)]")),
              "$.G[?(@.X == 0.000000000000000000000000000001)]");
}

// A concrete path's match is printed the way the general walk prints it.
TEST(JsonPath, ConcretePathsPrintTheirMatchAsWalked) {
    const Json::Value d = doc();
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"$.DATA.G[002].ADR", {"$.DATA.G[2].ADR"}},
        {"$.DATA.G[0].M_[]", {}},
        {"$.DATA.EMPTY[0]", {}},
        {"$.DATA.G[0].ADR.X", {}},
    };
    for (const auto& [path, want] : cases) {
        SCOPED_TRACE(path);
        std::vector<const Json::Value*> out;
        std::vector<std::string> paths;
        ASSERT_TRUE(JsonPath::Parse(d, path, &out, &paths));
        EXPECT_EQ(paths, want);
        ASSERT_EQ(out.size(), want.size());
        if (!out.empty()) {
            EXPECT_EQ(out[0], &d["DATA"]["G"][2]["ADR"]);
        }
    }
}

// The in-place reader takes exactly the concrete paths compile takes, with
// the same steps, also when it starts at a step of the text.
TEST(JsonPath, ReadConcreteAgreesWithCompile) {
    using TALVERON::JSON::ConcreteStep;
    using TALVERON::JSON::PathStep;
    const std::string paths[] = {
        "$", "$.A", "$.DATA.G[3].M_[0].MV.MW.VAL", "$.L[]", "$.X.L[]", "$.A[007]", "$.A[999999999]",
        "$.K\xC3\xA4y.B", "$.a-b_c:d.E", "$[0]", "$[0][1]",
        // refused: not concrete, or malformed
        "$.L[*]", "$.G[?(@.DL == true)].ADR", "", "DATA", "$DATA", "$.", "$..G", "$.G[", "$.G[x]", "$.G[-1]",
        "$.G[1", "$.G[1234567890]", "$.G[]x", "$.G[].A", "$.G[0]]", "$.A B", "$.A=B", "$.A)", "$.A]",
        std::string("$.A\x01" "B"), std::string("$.A\0B", 5), "$.A[]]"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        std::vector<ConcreteStep> read{ConcreteStep{}};  // an earlier step stays
        const bool ok = JsonPath::readConcrete(path.data(), path.size(), 0, read);
        bool concrete = false;
        std::vector<PathStep> steps;
        try {
            steps = JsonPath::compile(path);
            concrete = JsonPath::isConcrete(steps);
        } catch (const std::invalid_argument&) {
        }
        ASSERT_EQ(ok, concrete);
        if (!ok) {
            EXPECT_EQ(read.size(), 1u) << "a refusal appends nothing";
            continue;
        }
        ASSERT_EQ(read.size(), steps.size() + 1);
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const ConcreteStep& r = read[k + 1];
            const PathStep& c = steps[k];
            switch (c.kind) {
                case PathStep::Member:
                    EXPECT_EQ(r.kind, ConcreteStep::Member);
                    EXPECT_EQ(path.substr(r.keyAt, r.keyLen), c.strKey);
                    break;
                case PathStep::Index:
                    EXPECT_EQ(r.kind, ConcreteStep::Index);
                    EXPECT_EQ(r.uIndex, c.uIndex);
                    break;
                default: EXPECT_EQ(r.kind, ConcreteStep::Append);
            }
            // Read again from the end of this step: the same rest.
            std::vector<ConcreteStep> rest;
            ASSERT_TRUE(JsonPath::readConcrete(path.data(), path.size(), r.end, rest));
            ASSERT_EQ(rest.size(), steps.size() - k - 1);
            if (!rest.empty()) {
                EXPECT_EQ(rest.back().end, read.back().end);
            }
        }
    }
}

}  // namespace
