// The display worker: hand-over of data and telegrams, the transparent mode,
// the sensor-menu rows, its crash path and its end with the object.

#include "Disp.h"
#include "JsonForm.h"
#include "JsonText.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using TALVERON::Telegram;
using TALVERON::type_pTelegram;
using TALVERON::JSON::toText;
using ZELMARK::Fieldlink::Disp;
using ZELMARK::Fieldlink::JsonForm;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Json::Value json(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(TALVERON::JSON::parse(text, v)) << text;
    return v;
}

Entries setEntries(const Telegram& t) {
    Entries out;
    for (const Json::Value& e : t.getRootValue()["INST"]["SET"]["VAL"]) {
        if (e["DEST"]["PATH"].isNull()) continue;
        out.emplace_back(e["DEST"]["PATH"].asString(), toText(e["VAL"]));
    }
    return out;
}

// Display templates and, in "DATA", the first instrument that the empty node
// forms come from.
const char* const kMaster = R"({
  "DATA":{"GCT":0,"G":[{"ACT":false,"M_CT":1,"M_":[{"ACT":false,"MCT":1,"M":[{"ACT":false}]}],
                        "A_CT":1,"A_":[{"ACT":false,"PCT":1,"P":[{"ACT":false}]}]}]},
  "DISP":{
    "ROWS":["G","TM","DL","SP","HP"],
    "GE":{"MEN":{"ROWS":["IPA","SNET","GTW","DL"]}},
    "G":{"MEN":{"MEN":[{"M_":{"MEN":{"MEN":[{"ROWS":["X","FM","Y"],"M":{"MEN":{"MEN":[{}]}}}]}}}]}}
  }})";

// A device image: `devices` instruments of `connectors` connectors each;
// connector (g, c) has its sensor menu changed with `lines` lines when listed.
struct Change {
    unsigned g, c, lines;
};
Json::Value image(unsigned devices, unsigned connectors, const std::vector<Change>& changes = {}) {
    Json::Value master;
    master["DATA"]["GCT"] = devices;
    for (unsigned g = 0; g < devices; ++g) {
        Json::Value& dev = master["DATA"]["G"][g];
        dev["M_CT"] = connectors;
        for (unsigned c = 0; c < connectors; ++c) {
            dev["M_"][c]["ACT"] = true;
            dev["M_"][c]["FM"]["ICHG"] = false;
            dev["M_"][c]["FM"]["ICNT"] = 0;
        }
    }
    for (const Change& ch : changes) {
        master["DATA"]["G"][ch.g]["M_"][ch.c]["FM"]["ICHG"] = true;
        master["DATA"]["G"][ch.g]["M_"][ch.c]["FM"]["ICNT"] = ch.lines;
    }
    return master;
}

struct DispWorker : ::testing::Test {
    vextest::LogCapture log;
    std::unique_ptr<Disp> disp = std::make_unique<Disp>();

    DispWorker() {
        const Json::Value master = json(kMaster);
        JsonForm::ptgInit(master);
        disp->ptInit(master, "a", "b", "c");
    }

    // Passes finished so far, as the worker logs them.
    std::size_t passes() { return log.matching("Disp: vDispThread pass done").size(); }

    void waitForPasses(std::size_t n) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (passes() < n && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GE(passes(), n) << "the worker did not finish its pass";
    }

    // Hands over the data and waits for that pass.
    void pass(const Json::Value& data) {
        const std::size_t done = passes();
        ASSERT_TRUE(disp->bSetNewData(data));
        waitForPasses(done + 1);
    }

    void switchTransparent(bool on) {
        const std::size_t done = passes();
        disp->vSetTransparentMode(on);
        waitForPasses(done + 1);
    }

    Entries collect() {
        bool ready = false;
        type_pTelegram t = disp->ptgGet(ready);
        EXPECT_EQ(ready, t != nullptr);
        return t ? setEntries(*t) : Entries{};
    }

    void waitUntilWorking() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!disp->bCheckWorking() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        ASSERT_TRUE(disp->bCheckWorking()) << "no pass seen";
    }
};

const std::string kRows0 = "$.DISP.G.MEN.MEN[0].M_.MEN.MEN[";

TEST_F(DispWorker, NothingToCollectBeforeAPass) {
    bool ready = true;
    EXPECT_EQ(disp->ptgGet(ready), nullptr);
    EXPECT_FALSE(ready);
    EXPECT_FALSE(disp->bCheckWorking());
}

TEST_F(DispWorker, SensorMenuChangesGiveConnectorRowsOnce) {
    pass(image(2, 3, {{0, 1, 0}, {1, 2, 3}}));
    bool ready = false;
    type_pTelegram t = disp->ptgGet(ready);
    ASSERT_TRUE(ready);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->sdwFirstWord, 1);
    EXPECT_EQ(t->sdwDestination, 0);
    EXPECT_EQ(t->sdwLevel, 20);
    EXPECT_EQ(setEntries(*t), (Entries{{"$.DATA.G[0].M_[1].FM.ICHG", "false"},
                                       {kRows0 + "1].ROWS", R"(["X",null,"Y"])"},
                                       {"$.DATA.G[1].M_[2].FM.ICHG", "false"},
                                       {"$.DISP.G.MEN.MEN[1].M_.MEN.MEN[2].ROWS", R"(["X","FM","Y"])"},
                                       {"$.DISP.G.MEN.MEN[1].M_.MEN.MEN[2].FM.MEN.ROWS", R"(["I00","I01","I02"])"}}));
    // Once only.
    EXPECT_EQ(disp->ptgGet(ready), nullptr);
    EXPECT_FALSE(ready);
    EXPECT_TRUE(log.contains("Disp: ptgGet fmchg true, M_: 2"));
}

TEST_F(DispWorker, APassWithoutChangesLeavesNothingAndDropsAnUncollectedTelegram) {
    pass(image(1, 2));
    EXPECT_EQ(collect(), Entries{});

    pass(image(1, 2, {{0, 0, 2}}));  // built, never collected
    pass(image(1, 2));               // replaces it with nothing
    EXPECT_EQ(collect(), Entries{});
}

TEST_F(DispWorker, MissingCountsMeanNoConnectorsAndNoLines) {
    Json::Value data = image(2, 1, {{1, 0, 5}});
    data["DATA"]["G"][0].removeMember("M_CT");
    data["DATA"]["G"][1]["M_"][0]["FM"].removeMember("ICNT");
    pass(data);
    EXPECT_EQ(collect(), (Entries{{"$.DATA.G[1].M_[0].FM.ICHG", "false"},
                                  {"$.DISP.G.MEN.MEN[1].M_.MEN.MEN[0].ROWS", R"(["X",null,"Y"])"}}));
}

TEST_F(DispWorker, TransparentModeEmptiesConnectorsOnceAndRestoresTheRows) {
    pass(image(2, 2, {{1, 1, 4}}));
    ASSERT_EQ(collect().size(), 3u);  // the sensor menu, before the mode goes on
    switchTransparent(true);
    const std::string empty = toText(JsonForm::jGetDeviceNode(ZELMARK::Fieldlink::DEVICENODE_M_, false));
    Entries want{{"$.DISP.ROWS", R"(["TM","HP"])"}};
    for (unsigned g = 0; g < 2; ++g) {
        for (unsigned c = 0; c < 2; ++c) {
            const std::string gc = std::to_string(g) + "].M_[" + std::to_string(c) + "]";
            want.emplace_back("$.DATA.G[" + gc, empty);
            want.emplace_back("$.DISP.G.MEN.MEN[" + std::to_string(g) + "].M_.MEN.MEN[" + std::to_string(c) + "]",
                              "null");
        }
    }
    EXPECT_EQ(collect(), want);  // a changed sensor menu waits while the mode is on

    pass(image(2, 2, {{1, 1, 4}}));  // still on: nothing new
    EXPECT_EQ(collect(), Entries{});

    pass(image(2, 2));
    switchTransparent(false);
    EXPECT_EQ(collect(), (Entries{{"$.DISP.ROWS", R"(["G","TM","DL","SP","HP"])"}}));
}

// Counts of the image that are not numbers count as 0, with one warning for
// the pass, and the worker goes on with the next device, connector and pass.
TEST_F(DispWorker, ACountThatIsNotANumberCountsAsZero) {
    const std::string rows = R"(["X","FM","Y"])";
    const Entries g0{{"$.DATA.G[0].M_[0].FM.ICHG", "false"},
                     {kRows0 + "0].ROWS", rows},
                     {kRows0 + "0].FM.MEN.ROWS", R"(["I00","I01"])"}};
    const Entries g0NoLines{{"$.DATA.G[0].M_[0].FM.ICHG", "false"}, {kRows0 + "0].ROWS", R"(["X",null,"Y"])"}};
    const Entries g1{{"$.DATA.G[1].M_[0].FM.ICHG", "false"},
                     {"$.DISP.G.MEN.MEN[1].M_.MEN.MEN[0].ROWS", rows},
                     {"$.DISP.G.MEN.MEN[1].M_.MEN.MEN[0].FM.MEN.ROWS", R"(["I00","I01","I02"])"}};
    const auto join = [](Entries a, const Entries& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<std::vector<std::string>, std::string>> counts;  // member path, JSON value
        Entries want;
        std::string firstBad;  // empty: no warning
    };
    const std::vector<std::string> gct{"GCT"}, mct0{"G", "0", "M_CT"}, mct1{"G", "1", "M_CT"},
        icnt0{"G", "0", "M_", "0", "FM", "ICNT"}, icnt1{"G", "1", "M_", "0", "FM", "ICNT"};
    const std::vector<Case> cases = {
        {"GCT a text", {{gct, R"("3")"}}, {}, "$.DATA.GCT = \"3\""},
        {"GCT a flag", {{gct, "true"}}, {}, "$.DATA.GCT = true"},
        {"M_CT a text", {{mct0, R"("3")"}}, g1, "$.DATA.G[0].M_CT = \"3\""},
        {"M_CT negative", {{mct1, "-1"}}, g0, "$.DATA.G[1].M_CT = -1"},
        {"ICNT a text", {{icnt0, R"("3")"}}, join(g0NoLines, g1), "$.DATA.G[0].M_[0].FM.ICNT = \"3\""},
        {"ICNT a list", {{icnt0, "[3]"}}, join(g0NoLines, g1), "$.DATA.G[0].M_[0].FM.ICNT = [3]"},
        {"two in one pass", {{mct0, R"("1")"}, {icnt1, R"({"n":3})"}},
         {{"$.DATA.G[1].M_[0].FM.ICHG", "false"}, {"$.DISP.G.MEN.MEN[1].M_.MEN.MEN[0].ROWS", R"(["X",null,"Y"])"}},
         "$.DATA.G[0].M_CT = \"1\""},
        {"whole numbers as reals", {{gct, "2.0"}, {icnt1, "3.0"}}, join(g0, g1), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value data = image(2, 1, {{0, 0, 2}, {1, 0, 3}});
        for (const auto& [keys, value] : c.counts) {
            Json::Value* node = &data["DATA"];
            for (const std::string& k : keys) {
                node = std::isdigit(static_cast<unsigned char>(k[0])) ? &(*node)[std::stoi(k)] : &(*node)[k];
            }
            *node = json(value);
        }
        log.mark();
        pass(data);
        EXPECT_EQ(collect(), c.want);
        const auto warnings = log.matching("count(s) not a number, taken as 0");
        if (c.firstBad.empty()) {
            EXPECT_TRUE(warnings.empty());
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find("first " + c.firstBad), std::string::npos) << warnings[0];
        }
    }
    EXPECT_FALSE(log.contains("vDispThread() failed"));
    pass(image(1, 1, {{0, 0, 1}}));
    EXPECT_EQ(collect().size(), 3u);
}

// The last resort: a pass that fails ends the worker with the message for the
// web clients, and from then on no data is taken, as no pass would run.
TEST_F(DispWorker, AFailedPassDeliversTheMessageAndTheWorkerTakesNoMoreData) {
    disp->vSetPassProbe([](const Json::Value&) { throw std::runtime_error("injected fault"); });
    ASSERT_TRUE(disp->bSetNewData(image(1, 1)));
    type_pTelegram t;
    bool ready = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready && std::chrono::steady_clock::now() < until) {
        t = disp->ptgGet(ready);
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(ready);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->sdwFirstWord, 1);
    EXPECT_EQ(t->sdwDestination, 2);
    const Json::Value& msg = t->getRootValue()["INST"]["MSG"]["VAL"];
    ASSERT_EQ(msg.size(), 1u);
    EXPECT_NE(toText(msg).find("vDispThread crashed! Restart webservice!"), std::string::npos);
    EXPECT_TRUE(log.contains("Disp::vDispThread() failed"));
    EXPECT_TRUE(log.contains("injected fault"));

    EXPECT_FALSE(disp->bCheckWorking());
    disp->vSetTransparentMode(true);  // returns: nobody is working
    EXPECT_FALSE(disp->bSetNewData(image(1, 1)));
    EXPECT_EQ(disp->ptgGet(ready), nullptr);
    EXPECT_FALSE(ready);
}

std::atomic<bool> gHoldPass{false};

// A worker that never finishes its pass does not hold the caller for good:
// the switch gives up after its limit and stores nothing.
TEST_F(DispWorker, SwitchingTheModeWaitsForABusyWorkerOnlyUpToItsLimit) {
    gHoldPass = true;
    disp->vSetPassProbe([](const Json::Value&) {
        while (gHoldPass) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(disp->bSetNewData(image(1, 1)));
    waitUntilWorking();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(disp->vSetTransparentMode(true, std::chrono::milliseconds(50)));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_TRUE(log.contains("vSetTransparentMode: the worker stays busy"));
    gHoldPass = false;
    disp->vSetPassProbe(nullptr);
    EXPECT_TRUE(disp->vSetTransparentMode(true));
}

// A pass long enough to be caught while it runs.
Json::Value bigImage() {
    std::vector<Change> changes;
    for (unsigned g = 0; g < 100; ++g) {
        for (unsigned c = 0; c < 60; ++c) changes.push_back({g, c, 18});
    }
    return image(100, 60, changes);
}

TEST_F(DispWorker, DataHandedOverDuringAPassIsRefused) {
    const Json::Value big = bigImage();
    bool refused = false;
    for (int attempt = 0; attempt < 5 && !refused; ++attempt) {
        const std::size_t done = passes();
        ASSERT_TRUE(disp->bSetNewData(big));
        waitUntilWorking();
        refused = !disp->bSetNewData(image(1, 1));
        waitForPasses(done + 1);
        if (!refused) waitForPasses(done + 2);  // the pass ended first; the small data ran too
        bool ready = false;
        disp->ptgGet(ready);
    }
    ASSERT_TRUE(refused) << "no hand-over landed inside a pass";
    // One more pass over the data copy as it stands: still the big image.
    const std::size_t bigPasses = log.matching("pass done, entries: 18000").size();
    switchTransparent(false);
    EXPECT_EQ(log.matching("pass done, entries: 18000").size(), bigPasses + 1);
}

TEST_F(DispWorker, DestructionWhileAPassRunsStopsTheWorker) {
    ASSERT_TRUE(disp->bSetNewData(bigImage()));
    waitUntilWorking();
    disp.reset();
    EXPECT_TRUE(log.contains("Disp: Thread closed!"));
}

TEST(DispWorkerLifetime, DestructionOfAnIdleOrNeverStartedObject) {
    vextest::LogCapture log;
    { Disp neverStarted; }
    {
        Disp idle;
        idle.ptInit(json(kMaster), "a", "b", "c");
    }
    EXPECT_EQ(log.matching("Disp: Thread closed!").size(), 1u);
    EXPECT_EQ(log.matching("Disp: vDispThread started ThreadID: 0x").size(), 1u);
}

}  // namespace
