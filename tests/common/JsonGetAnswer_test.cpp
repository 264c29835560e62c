#include "JsonGetAnswer.h"
#include "JsonText.h"

#include <gtest/gtest.h>

using TALVERON::JSON::buildGetAnswer;
using TALVERON::JSON::InvalidTelegram;

namespace {

Json::Value doc() {
    Json::Value d;
    TALVERON::JSON::parse(R"({"DATA":{"G":[{"ADR":"01","DL":true},{"ADR":"02","DL":false}]}})", d);
    return d;
}

std::string get(const std::string& pathsJson) {
    return R"([{"INST":{"GET":{"VAL":)" + pathsJson + "}}}]";
}

TEST(GetAnswer, OneEntryPerMatchAndOneWithoutValPerMiss) {
    const Json::Value answer = buildGetAnswer(
        doc(), get(R"([{"DEST":{"PATH":"$.DATA.G[*].ADR"}},{"DEST":{"PATH":"xx$.DATA.G[?(@.DL == false)].DL"}},
                      {"DEST":{"PATH":"$.DATA.NONE"}},{"DEST":{"PATH":"$.DATA.G["}}])"));
    EXPECT_EQ(TALVERON::JSON::toText(answer),
              R"([{"INST":{"SET":{"VAL":[)"
              R"({"DEST":{"PATH":"$.DATA.G[0].ADR"},"MODE":0,"VAL":"01"},)"
              R"({"DEST":{"PATH":"$.DATA.G[1].ADR"},"MODE":0,"VAL":"02"},)"
              R"({"DEST":{"PATH":"$.DATA.G[1].DL"},"MODE":0,"VAL":false},)"
              R"({"DEST":{"PATH":"$.DATA.NONE"},"MODE":0},)"
              R"({"DEST":{"PATH":"$.DATA.G["},"MODE":0}]}}}])");
}

TEST(GetAnswer, RequestTextNeverBecomesJsonText) {
    // A path that tries to close the JSON string is answered as a plain text.
    const std::string evil = R"($.X\"},\"VAL\":1,\"Y\":{\")";
    const Json::Value answer = buildGetAnswer(doc(), get(R"([{"DEST":{"PATH":")" + evil + R"("}}])"));
    const Json::Value& entry = answer[0]["INST"]["SET"]["VAL"][0];
    EXPECT_EQ(entry["DEST"]["PATH"].asString(), R"($.X"},"VAL":1,"Y":{")");
    EXPECT_FALSE(entry.isMember("VAL"));
    EXPECT_EQ(entry.getMemberNames().size(), 2u);
}

TEST(GetAnswer, Refusals) {
    struct {
        const char* request;
        const char* text;
    } cases[] = {
        {R"({"INST":{"GET":{"VAL":[]}}})", "Invalid JSON Telegram (not Arrayed)"},
        {R"("text")", "Invalid JSON Telegram (not Arrayed)"},
        {R"([{"INST":)", "Invalid JSON Telegram"},
        {"", "Invalid JSON Telegram"},
        {R"([{"INST":{"GET":{"VAL":[{"DEST":{"PATH":5}}]}}}])", "Invalid JSON Telegram"},
    };
    for (const auto& c : cases) {
        try {
            buildGetAnswer(doc(), c.request);
            ADD_FAILURE() << c.request;
        } catch (const InvalidTelegram& e) {
            EXPECT_STREQ(e.what(), c.text) << c.request;
        }
    }
}

TEST(GetAnswer, EmptyRequestListGivesAnEmptySetBody) {
    EXPECT_EQ(TALVERON::JSON::toText(buildGetAnswer(doc(), get("[]"))), R"([{"INST":{"SET":{"VAL":[]}}}])");
}

}  // namespace
