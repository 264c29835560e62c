#include "ExceptionLog.h"
#include "JSONObject.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using TALVERON::JSON::JSONObject;

namespace {

TEST(JSONObject, RepresentationFollowsChangesMadeThroughTheRoot) {
    std::string text = R"({"A":1})";
    JSONObject o(3, text);
    EXPECT_EQ(o.getID(), 3);
    EXPECT_EQ(o.getRepresentation(), R"({"A":1})");
    o.getRootValue()["B"] = 2;  // changed in place: the cached text must not survive
    EXPECT_EQ(o.getRepresentation(), R"({"A":1,"B":2})");
    o.removeMember("A");
    EXPECT_EQ(o.getRepresentation(), R"({"B":2})");
}

TEST(JSONObject, UpdateSwapsAndSetCopies) {
    JSONObject o;
    Json::Value v(Json::objectValue);
    v["X"] = 1;
    o.setValue(v);
    EXPECT_EQ(v["X"], 1);
    Json::Value w(Json::objectValue);
    w["Y"] = 2;
    o.updateValue(w);
    EXPECT_EQ(o.getRootValue()["Y"], 2);
    EXPECT_EQ(w["X"], 1);  // the old root came back
}

TEST(JSONObject, GetValueMakesMissingMembersNull) {
    JSONObject o;
    EXPECT_TRUE(o.getValue("NONE").isNull());
    std::string key = "K";
    o.getValue(key) = 5;
    EXPECT_EQ(o.getRepresentation(), R"({"K":5,"NONE":null})");
}

TEST(JSONObject, GetValueByPathCopiesMatchesAndRefusesMalformedPaths) {
    std::string text = R"({"L":[{"V":1},{"V":2}]})";
    JSONObject o(text);
    std::string path = "$.L[*].V";
    std::vector<Json::Value> hits;
    std::vector<std::string> paths;
    o.getValue(path, hits, &paths);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1], 2);
    EXPECT_EQ(paths[1], "$.L[1].V");
    std::string bad = "$.L[";
    EXPECT_THROW(o.getValue(bad, hits, nullptr), std::invalid_argument);
}

TEST(JSONObject, TextThatDoesNotParseGivesANullRoot) {
    std::string text = R"({"A":1})";
    JSONObject o(text);
    std::string bad = R"({"A":)";
    EXPECT_FALSE(o.setRepresentation(bad));
    EXPECT_TRUE(o.getRootValue().isNull());
    std::string trailing = R"({"A":1} x)";
    EXPECT_FALSE(o.setRepresentation(trailing));
}

TEST(JSONObject, CopyKeepsIdAndRoot) {
    std::string text = R"({"A":[1]})";
    JSONObject a(7, text);
    JSONObject b;
    b = a;
    a.getRootValue()["A"][0] = 2;
    EXPECT_EQ(b.getID(), 7);
    EXPECT_EQ(b.getRepresentation(), R"({"A":[1]})");
}

TEST(JSONObject, LoadFromFile) {
    vextest::TempDir dir;
    vextest::writeFile(dir.file("good.json"), R"({"INI":{"CONFIG":{"MAXMEM":100}}})");
    vextest::writeFile(dir.file("bad.json"), R"({"INI":)");
    JSONObject o;
    o.loadFromFile(dir.file("good.json"));
    EXPECT_EQ(o.getRootValue()["INI"]["CONFIG"]["MAXMEM"], 100);
    EXPECT_EQ(o.getFilePath(), dir.file("good.json"));
    EXPECT_THROW(o.loadFromFile(dir.file("bad.json")), TALVERON::ExceptionLog);
    EXPECT_THROW(o.loadFromFile(dir.file("missing.json")), TALVERON::ExceptionLog);
    EXPECT_EQ(o.getRootValue()["INI"]["CONFIG"]["MAXMEM"], 100);  // unchanged after a failure
}

}  // namespace
