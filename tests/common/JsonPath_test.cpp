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

}  // namespace
