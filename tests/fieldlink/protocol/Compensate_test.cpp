// The compensation relay: its tables, the value hand-over between devices,
// its log lines, and the shared instance that protocol objects take.
#include "Compensate.h"

#include "ExceptionLog.h"
#include "Singleton.h"
#include "VexoraV7.h"

#include "FakeComPort.h"
#include "FakeProtocolServices.h"
#include "InstrumentModel.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using TALVERON::Singleton;
using ZELMARK::Fieldlink::Compensate;
using ZELMARK::Fieldlink::CompensateService;
using ZELMARK::Fieldlink::MemV7Service;
using Chan = Compensate::CompChan;
using Points = std::vector<Chan::M_M>;
using Devices = std::vector<std::uint16_t>;

constexpr std::uint8_t kNone = CompensateService::FETCH_NONE;
constexpr std::uint8_t kOld = CompensateService::FETCH_OLD;
constexpr std::uint8_t kNew = CompensateService::FETCH_NEW;

void add(Compensate& comp, std::uint16_t g, std::uint8_t m_, std::uint8_t m, std::string name) {
    comp.vAddCompList(g, m_, m, name);
}

// ---- Registration ----

TEST(CompensateRegistration, SourcesSortedPointsInOrder) {
    Compensate comp;
    add(comp, 7, 1, 2, "*P");
    add(comp, 3, 0, 0, "*P");
    add(comp, 7, 0, 4, "*P");
    add(comp, 7, 1, 2, "*P");  // the same point again
    add(comp, 5, 2, 1, "*P");
    add(comp, 3, 0, 1, "*P");

    const Chan& p = comp.press();
    EXPECT_EQ(p.vecSources, (Devices{3, 5, 7}));
    EXPECT_EQ(p.mapPoints.at(7), (Points{{1, 2}, {0, 4}, {1, 2}}));
    EXPECT_EQ(p.mapPoints.at(3), (Points{{0, 0}, {0, 1}}));
    EXPECT_EQ(p.mapPoints.at(5), (Points{{2, 1}}));
    EXPECT_EQ(p.strChan, "*P");
    EXPECT_TRUE(p.mapValues.empty());
    EXPECT_EQ(p.u16CurG, 255);
}

TEST(CompensateRegistration, NamePicksTheChannel) {
    const struct {
        const char* name;
        int channel;  // 0 "*P", 1 "*T", 2 "*R", -1 none
    } cases[] = {
        {"*P", 0}, {"*T", 1}, {"*R", 2}, {"*X", -1}, {"", -1},
        {"*p", -1}, {"*J", -1}, {"#N", -1}, {"*PT", -1}, {"P", -1},
    };
    for (const auto& c : cases) {
        Compensate comp;
        add(comp, 4, 1, 0, c.name);
        const Chan* chans[] = {&comp.press(), &comp.temp(), &comp.r()};
        for (int i = 0; i < 3; ++i) {
            const bool picked = i == c.channel;
            EXPECT_EQ(chans[i]->vecSources, picked ? Devices{4} : Devices{}) << c.name << " channel " << i;
            EXPECT_EQ(chans[i]->mapPoints.count(4), picked ? 1u : 0u) << c.name << " channel " << i;
            EXPECT_EQ(chans[i]->strChan, picked ? std::string(c.name) : "*X") << c.name << " channel " << i;
        }
    }
}

// ---- Device and point tests ----

TEST(CompensateTest, DeviceTestSelectsTheSourceForThePointTest) {
    Compensate comp;
    add(comp, 3, 1, 2, "*P");
    add(comp, 7, 0, 5, "*P");
    add(comp, 7, 1, 2, "*T");

    EXPECT_FALSE(comp.bTestPressM(1, 2)) << "no device selected yet";
    EXPECT_TRUE(comp.bTestPressG(3));
    EXPECT_EQ(comp.press().u16CurG, 3);
    EXPECT_TRUE(comp.bTestPressM(1, 2));
    EXPECT_FALSE(comp.bTestPressM(0, 5)) << "a point of another source";
    EXPECT_FALSE(comp.bTestPressM(2, 1)) << "connector and channel are not interchangeable";
    EXPECT_FALSE(comp.bTestTempM(1, 2)) << "each channel selects on its own";

    EXPECT_TRUE(comp.bTestPressG(7));
    EXPECT_TRUE(comp.bTestPressM(0, 5));
    EXPECT_FALSE(comp.bTestPressM(1, 2));

    EXPECT_FALSE(comp.bTestPressG(5));
    EXPECT_EQ(comp.press().u16CurG, 255);
    EXPECT_FALSE(comp.bTestPressM(0, 5)) << "a failed device test drops the selection";

    EXPECT_TRUE(comp.bTestTempG(7));
    EXPECT_TRUE(comp.bTestTempM(1, 2));
    EXPECT_FALSE(comp.bTestRG(7));
    EXPECT_FALSE(comp.bTestRM(1, 2));
}

// ---- Store and fetch ----

struct Relay : ::testing::Test {
    vextest::LogCapture log;
    Compensate comp;

    void setPress(std::uint16_t g, std::string value) { comp.vSetPress(g, value); }
    std::uint8_t getPress(std::uint16_t g, std::string& out) { return comp.u8GetPress(g, out); }
};

TEST_F(Relay, StoreConvertsInPlaceToFiveDigits) {
    const struct {
        int channel;  // 0 pressure, 1 temperature, 2 R
        const char* value;
        std::uint8_t decimals;  // R only
        const char* stored;
    } cases[] = {
        {0, "1013", 0, "01013"},  {0, "1013.7", 0, "01013"}, {0, "-3", 0, "-00003"},
        {1, "21.57", 0, "00215"}, {1, "21,5", 0, "00215"},   {1, "-4.2", 0, "-00042"},
        {1, "7", 0, "00070"},     {2, "7,25", 2, "00725"},   {2, "1.5", 0, "00001"},
        {2, "-65001", 0, "-65001"}, {2, "65535", 0, "65535"},
        {0, "123456", 0, "123456"},  // too wide: kept as it is
    };
    for (const auto& c : cases) {
        Compensate fresh;
        std::string text = c.value;
        if (c.channel == 0) fresh.vSetPress(2, text);
        if (c.channel == 1) fresh.vSetTemp(2, text);
        if (c.channel == 2) fresh.vSetR(2, text, c.decimals);
        EXPECT_EQ(text, c.stored) << c.value << " is converted in the caller's text";
        const Chan* chans[] = {&fresh.press(), &fresh.temp(), &fresh.r()};
        for (int i = 0; i < 3; ++i) {
            if (i != c.channel) {
                EXPECT_TRUE(chans[i]->mapValues.empty()) << c.value;
                continue;
            }
            ASSERT_EQ(chans[i]->mapValues.count(2), 1u) << c.value;
            EXPECT_EQ(chans[i]->mapValues.at(2).strVal, c.stored);
            EXPECT_TRUE(chans[i]->mapValues.at(2).bNew);
        }
    }
}

TEST_F(Relay, UnchangedValueOnlyClearsTheNewMark) {
    add(comp, 3, 0, 0, "*P");
    add(comp, 9, 0, 0, "*P");
    log.mark();
    setPress(3, "1013");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"CompensateChan *P - set value new: 01013, old:   g: 3"});
    std::string out;
    EXPECT_EQ(getPress(5, out), kNew);
    EXPECT_EQ(out, "01013");
    EXPECT_EQ(getPress(5, out), kNew) << "fetching leaves the mark";

    log.mark();
    setPress(3, "1013.4");  // the same after conversion
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(comp.press().mapValues.at(3).bNew);
    out = "kept";
    EXPECT_EQ(getPress(5, out), kOld);
    EXPECT_EQ(out, "kept");

    log.mark();
    setPress(3, "998");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"CompensateChan *P - set value new: 00998, old: 01013  g: 3"});
    EXPECT_EQ(getPress(5, out), kNew);
    EXPECT_EQ(out, "00998");
}

TEST_F(Relay, FetchAnswersFromTheNearestSourceBelow) {
    add(comp, 3, 0, 0, "*P");
    add(comp, 7, 0, 0, "*P");
    setPress(3, "1013");
    setPress(7, "0950");
    log.mark();

    const struct {
        std::uint16_t g;
        std::uint8_t result;
        const char* value;
    } cases[] = {
        {0, kNone, ""}, {2, kNone, ""}, {3, kNone, ""},  // nothing below; 3 is the lowest source itself
        {4, kNew, "01013"}, {5, kNew, "01013"}, {6, kNew, "01013"},
        {7, kNew, "01013"},  // a source is served from the source below it
        {8, kNew, "00950"}, {9, kNew, "00950"}, {255, kNew, "00950"}, {65535, kNew, "00950"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(getPress(c.g, out), c.result) << "device " << c.g;
        EXPECT_EQ(out, c.value) << "device " << c.g;
    }
    EXPECT_TRUE(log.contains("CompensateChan *P - 5 get value 01013 from 3"));
    EXPECT_TRUE(log.contains("CompensateChan *P - 9 get value 00950 from 7"));

    setPress(3, "1013");  // unchanged: device 3 has no new value, device 7 still has
    std::string out;
    EXPECT_EQ(getPress(5, out), kOld);
    EXPECT_EQ(getPress(9, out), kNew);
}

TEST_F(Relay, FetchWithoutSourcesOrWithoutAStoredValue) {
    std::string out = "kept";
    EXPECT_EQ(getPress(5, out), kNone) << "no sources at all";

    // Registered by the channel programming, no measured value yet: no value,
    // and nothing thrown on the bus thread.
    add(comp, 3, 0, 0, "*P");
    add(comp, 3, 0, 0, "*T");
    add(comp, 3, 0, 0, "*R");
    EXPECT_EQ(comp.u8GetPress(5, out), kNone);
    EXPECT_EQ(comp.u8GetTemp(5, out), kNone);
    EXPECT_EQ(comp.u8GetR(5, out), kNone);
    EXPECT_EQ(out, "kept");
    EXPECT_TRUE(comp.press().mapValues.empty()) << "the fetch creates no entry";

    setPress(3, "5");
    EXPECT_EQ(getPress(5, out), kNew);
    EXPECT_EQ(comp.u8GetTemp(5, out), kNone) << "the channels are separate";
}

TEST_F(Relay, ChannelsStoreAndFetchSeparately) {
    add(comp, 1, 0, 0, "*P");
    add(comp, 1, 0, 1, "*T");
    add(comp, 1, 0, 2, "*R");
    std::string p = "1013", t = "21.5", r = "7,25";
    comp.vSetPress(1, p);
    comp.vSetTemp(1, t);
    comp.vSetR(1, r, 2);
    std::string out;
    EXPECT_EQ(comp.u8GetPress(2, out), kNew);
    EXPECT_EQ(out, "01013");
    EXPECT_EQ(comp.u8GetTemp(2, out), kNew);
    EXPECT_EQ(out, "00215");
    EXPECT_EQ(comp.u8GetR(2, out), kNew);
    EXPECT_EQ(out, "00725");
    EXPECT_TRUE(log.contains("CompensateChan *T - set value new: 00215, old:   g: 1"));
    EXPECT_TRUE(log.contains("CompensateChan *R - set value new: 00725, old:   g: 1"));
}

TEST_F(Relay, EmptyValueFailsAndKeepsTheStoredOne) {
    add(comp, 3, 0, 0, "*P");
    setPress(3, "1013");
    for (const char* bad : {"", "  ", "\r"}) {
        std::string text = bad;
        try {
            comp.vSetPress(3, text);
            ADD_FAILURE() << "no throw for '" << bad << "'";
        } catch (const TALVERON::ExceptionLog& e) {
            EXPECT_STREQ(e.what(), "Compensate::vSetPress() failed");
        }
    }
    EXPECT_EQ(comp.press().mapValues.at(3).strVal, "01013");
    std::string out;
    EXPECT_EQ(getPress(5, out), kNew);

    std::string text;
    EXPECT_THROW(comp.vSetTemp(3, text), TALVERON::ExceptionLog);
    EXPECT_THROW(comp.vSetR(3, text, 0), TALVERON::ExceptionLog);
}

// ---- Listeners ----

TEST(CompensateListeners, RegisterKeepAndRemoveAutWords) {
    Compensate comp;
    comp.vSetAutGListenerP(6, 0x80000005u);
    comp.vSetAutGListenerP(4, 7);
    comp.vSetAutGListenerP(6, 9);  // again: the word is replaced
    comp.vSetAutGListenerT(5, 11);

    EXPECT_EQ(comp.press().vecListeners, (Devices{4, 6}));
    EXPECT_EQ(comp.temp().vecListeners, (Devices{5}));
    EXPECT_TRUE(comp.bTestGListenerP(4));
    EXPECT_TRUE(comp.bTestGListenerP(6));
    EXPECT_FALSE(comp.bTestGListenerP(5));
    EXPECT_FALSE(comp.bTestGListenerT(6));
    EXPECT_EQ(comp.u32GetAutGListenerP(6), 9u);
    EXPECT_EQ(comp.u32GetAutGListenerP(4), 7u);
    EXPECT_EQ(comp.u32GetAutGListenerT(5), 11u);

    EXPECT_EQ(comp.u32GetAutGListenerP(5), 0u) << "no listener";
    EXPECT_EQ(comp.u32GetAutGListenerT(6), 0u);
    EXPECT_EQ(comp.press().mapAut.size(), 2u) << "asking creates nothing";
    EXPECT_EQ(comp.temp().mapAut.size(), 1u);

    comp.vDelGListenerP(5);  // between the listeners 4 and 6
    EXPECT_EQ(comp.press().vecListeners, (Devices{4, 6}));
    EXPECT_EQ(comp.press().mapAut.size(), 2u);
    comp.vDelGListenerP(4);
    EXPECT_EQ(comp.press().vecListeners, (Devices{6}));
    EXPECT_EQ(comp.press().mapAut.count(4), 0u);
    EXPECT_FALSE(comp.bTestGListenerP(4));
    EXPECT_EQ(comp.u32GetAutGListenerP(4), 0u);
    comp.vDelGListenerP(4);  // twice: nothing more happens
    EXPECT_EQ(comp.press().vecListeners, (Devices{6}));
    EXPECT_EQ(comp.temp().vecListeners, (Devices{5})) << "the temperature listeners are their own";
}

TEST(CompensateListeners, DeleteBetweenListenersLeavesBoth) {
    Compensate comp;
    comp.vSetAutGListenerT(4, 1);
    comp.vSetAutGListenerT(6, 2);
    comp.vDelGListenerT(5);
    EXPECT_EQ(comp.temp().vecListeners, (Devices{4, 6}));
    EXPECT_EQ(comp.u32GetAutGListenerT(4), 1u);
    EXPECT_EQ(comp.u32GetAutGListenerT(6), 2u);
}

// ---- Reset ----

TEST_F(Relay, ResetForgetsASourceInEveryChannel) {
    for (const char* name : {"*P", "*T", "*R"}) {
        add(comp, 3, 0, 0, name);
        add(comp, 7, 1, 1, name);
    }
    setPress(3, "1");
    std::string t = "2", r = "3";
    comp.vSetTemp(3, t);
    comp.vSetR(3, r, 0);
    comp.vSetAutGListenerP(3, 42);
    EXPECT_TRUE(comp.bTestPressG(7));

    log.mark();
    comp.vReset(5);  // no source: only the selection goes
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(comp.press().vecSources, (Devices{3, 7}));
    EXPECT_EQ(comp.press().u16CurG, 255);
    EXPECT_FALSE(comp.bTestPressM(1, 1));
    EXPECT_EQ(comp.press().strChan, "*P");

    comp.vReset(3);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"CompensateChan *P - reset 3", "CompensateChan *T - reset 3",
                                                     "CompensateChan *R - reset 3"}));
    const Chan* chans[] = {&comp.press(), &comp.temp(), &comp.r()};
    for (const Chan* c : chans) {
        EXPECT_EQ(c->vecSources, (Devices{7}));
        EXPECT_EQ(c->mapPoints.count(3), 0u);
        EXPECT_EQ(c->mapValues.count(3), 0u);
        EXPECT_EQ(c->mapPoints.at(7), (Points{{1, 1}}));
        EXPECT_FALSE(c->strChan.empty());
    }
    EXPECT_TRUE(comp.bTestGListenerP(3)) << "listeners are not touched";
    EXPECT_EQ(comp.u32GetAutGListenerP(3), 42u);
    std::string out;
    EXPECT_EQ(getPress(5, out), kNone);

    comp.vReset(7);  // the last source: the channel loses its name
    for (const Chan* c : chans) {
        EXPECT_TRUE(c->vecSources.empty());
        EXPECT_TRUE(c->mapPoints.empty());
        EXPECT_EQ(c->strChan, "");
    }

    add(comp, 7, 2, 2, "*T");  // registered anew: the name comes back
    EXPECT_EQ(comp.temp().strChan, "*T");
    EXPECT_TRUE(comp.bTestTempG(7));
    EXPECT_TRUE(comp.bTestTempM(2, 2));
    EXPECT_FALSE(comp.bTestTempM(1, 1)) << "the old points are gone";
    EXPECT_EQ(comp.u8GetTemp(9, out), kNone) << "and so is the old value";
}

TEST(CompensateReset, ChannelWithoutSourcesLosesItsStartName) {
    Compensate comp;
    EXPECT_EQ(comp.press().strChan, "*X");
    comp.vReset(4);
    EXPECT_EQ(comp.press().strChan, "");
    EXPECT_EQ(comp.temp().strChan, "");
    EXPECT_EQ(comp.r().strChan, "");
}

TEST(CompensateLog, RelayPrefix) {
    vextest::LogCapture log;
    Compensate comp;
    comp.vCPLog("hello", 2);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Compensate - hello"});
}

// ---- The shared instance ----

// Without a test fake the real relay is the source, one instance for all.
TEST(CompensateShared, DefaultSourceIsTheCountedRelay) {
    ASSERT_FALSE(Singleton<Compensate>::exists());
    CompensateService* first = CompensateService::ptTake();
    ASSERT_NE(dynamic_cast<Compensate*>(first), nullptr);
    CompensateService* second = CompensateService::ptTake();
    EXPECT_EQ(first, second);
    EXPECT_EQ(Singleton<Compensate>::getCount(), 2u);

    add(*static_cast<Compensate*>(first), 3, 0, 0, "*P");
    CompensateService::vRelease();
    EXPECT_TRUE(second->bTestPressG(3)) << "alive while a reference is held";
    CompensateService::vRelease();
    EXPECT_FALSE(Singleton<Compensate>::exists());

    CompensateService* again = CompensateService::ptTake();
    EXPECT_FALSE(again->bTestPressG(3)) << "a new relay starts empty";
    CompensateService::vRelease();
    EXPECT_FALSE(Singleton<Compensate>::exists());
}

TEST(CompensateShared, UninstallAndBackToTheDefault) {
    CompensateService::vInstall(nullptr, nullptr);
    EXPECT_EQ(CompensateService::ptTake(), nullptr);
    CompensateService::vInstallDefault();
    CompensateService* comp = CompensateService::ptTake();
    EXPECT_NE(dynamic_cast<Compensate*>(comp), nullptr);
    CompensateService::vRelease();
    EXPECT_FALSE(Singleton<Compensate>::exists());
}

// Protocol objects made without a compensation fake share the real relay:
// one instrument stores as a source, another gets the value handed over.
struct SharedRelay : ::testing::Test {
    vextest::LogCapture log;
    vextest::FakeComPort port;
    std::shared_ptr<vextest::InstrumentModel> model = std::make_shared<vextest::InstrumentModel>();
    TALVERON::JSON::JSONObject master{R"({"DATA":{"G":[{},{"CMP":{"LD":{"INP":{"AUT":5}}}}]}})"};

    SharedRelay() {
        MemV7Service::vInstall([]() -> MemV7Service* { return Singleton<vextest::FakeMemV7>::getInstance(); },
                               &Singleton<vextest::FakeMemV7>::releaseInstance);
        port.attach("02", model);
    }
    ~SharedRelay() override { MemV7Service::vInstallDefault(); }

    std::unique_ptr<TALVERON::Telegram> meas(ZELMARK::Fieldlink::VexoraV7& v7, std::string address,
                                             std::uint16_t gidx) {
        return std::unique_ptr<TALVERON::Telegram>(
            v7.ptgSetTask(address, gidx, 0xff, 0xff, ZELMARK::Fieldlink::TASK_MEAS, 0));
    }
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (const auto& e : port.exchanges()) out.push_back(e.instruction);
        return out;
    }
    static Json::Value written(const TALVERON::Telegram& t, const std::string& path) {
        for (const Json::Value& e : t.getRootValue()["INST"]["SET"]["VAL"]) {
            if (e["DEST"]["PATH"].asString() == path) return e["VAL"];
        }
        return Json::Value();
    }
};

TEST_F(SharedRelay, ProtocolObjectsShareTheRealRelay) {
    const std::string aut = "$.DATA.G[1].CMP.LD.INP.AUT";
    {
        auto source = std::make_unique<ZELMARK::Fieldlink::VexoraV7>(&port, &master);
        auto listener = std::make_unique<ZELMARK::Fieldlink::VexoraV7>(&port, &master);
        ASSERT_TRUE(Singleton<Compensate>::exists());
        EXPECT_EQ(Singleton<Compensate>::getCount(), 2u);

        // What the channel programming and the measured values of device 0 leave.
        CompensateService* comp = CompensateService::ptTake();
        std::string name = "*P";
        comp->vAddCompList(0, 1, 0, name);
        EXPECT_EQ(sent().size(), 0u);
        auto first = meas(*listener, "02", 1);
        EXPECT_EQ(sent(), (std::vector<std::string>{"f1P18"})) << "a source without a value hands nothing over";
        EXPECT_TRUE(written(*first, aut).isNull());

        std::string value = "1013.2";
        comp->vSetPress(0, value);
        auto second = meas(*listener, "02", 1);
        EXPECT_EQ(sent(), (std::vector<std::string>{"f1P18", "f3g01013", "f1P18"}));
        EXPECT_TRUE(comp->bTestGListenerP(1));
        EXPECT_EQ(comp->u32GetAutGListenerP(1), 5u);
        EXPECT_EQ(written(*second, aut), Json::Value(Json::Int64(0)));

        // The source is programmed anew: its points are back before its value is.
        comp->vReset(0);
        comp->vAddCompList(0, 1, 0, name);
        auto third = meas(*listener, "02", 1);
        EXPECT_EQ(sent().back(), "f1P18");
        EXPECT_EQ(sent().size(), 4u);
        EXPECT_EQ(written(*third, aut), Json::Value(Json::Int64(5))) << "the automatic-input word comes back";
        EXPECT_FALSE(comp->bTestGListenerP(1));
        CompensateService::vRelease();

        source.reset();
        EXPECT_EQ(Singleton<Compensate>::getCount(), 1u);
    }
    EXPECT_FALSE(Singleton<Compensate>::exists()) << "the last protocol object deletes the relay";
}

TEST_F(SharedRelay, TestFakeReplacesTheRelayForItsLifetime) {
    {
        vextest::FakeProtocolServices services;
        ZELMARK::Fieldlink::VexoraV7 v7(&port, &master);
        EXPECT_FALSE(Singleton<Compensate>::exists());
    }
    MemV7Service::vInstall([]() -> MemV7Service* { return Singleton<vextest::FakeMemV7>::getInstance(); },
                           &Singleton<vextest::FakeMemV7>::releaseInstance);
    ZELMARK::Fieldlink::VexoraV7 v7(&port, &master);
    EXPECT_TRUE(Singleton<Compensate>::exists()) << "the default is back";
}

}  // namespace
