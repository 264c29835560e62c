#include "JsonForm.h"
#include "JsonText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using ZELMARK::Fieldlink::DEVICENODE_G;
using ZELMARK::Fieldlink::DEVICENODE_M;
using ZELMARK::Fieldlink::DEVICENODE_M_;
using ZELMARK::Fieldlink::JsonForm;

namespace {

// A master whose first instrument, connector and channel all carry `mark`.
Json::Value masterMarked(const std::string& mark) {
    Json::Value channel;
    channel["ADR"] = mark;
    channel["SN"]["VAL"] = mark;
    Json::Value connector;
    connector["ADR"] = mark;
    connector["SN"]["VAL"] = mark;
    connector["M"][0] = channel;
    Json::Value instrument;
    instrument["ADR"] = mark;
    instrument["SN"]["VAL"] = mark;
    instrument["M_"][0] = connector;
    Json::Value master;
    master["DATA"]["G"][0] = instrument;
    return master;
}

// Decoders read the templates on the bus thread while a new master JSON is
// handed over: every node read is whole, from the old or from the new forms.
TEST(JsonFormNodesThreads, InitWhileReadersCopyNodes) {
    JsonForm::ptgInit(masterMarked("m0"));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                for (auto level : {DEVICENODE_G, DEVICENODE_M_, DEVICENODE_M}) {
                    const Json::Value node = JsonForm::jGetDeviceNode(level, true);
                    if (node["ADR"] != node["SN"]["VAL"] || !node["ACT"].asBool()) ++torn;
                    const Json::Value empty = JsonForm::jGetDeviceNode(level, false);
                    if (empty["ACT"] != false) ++torn;
                    ++reads;
                }
            }
        });
    }
    for (int i = 1; i <= 300; ++i) {
        TALVERON::type_pTelegram t = JsonForm::ptgInit(masterMarked("m" + std::to_string(i % 7)));
        ASSERT_TRUE(t);
    }
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(JsonForm::jGetDeviceNode(DEVICENODE_G, true)["ADR"], "m6");
}

}  // namespace
