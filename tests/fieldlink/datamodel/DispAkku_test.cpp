// The battery-time estimate of the display model, on a fake clock.

#include "Disp.h"
#include "FakeClock.h"
#include "JsonText.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

using TALVERON::JSON::toText;
using ZELMARK::Fieldlink::Disp;

namespace {

// One instrument's battery values, as texts; nullptr leaves the value out.
struct Akku {
    const char* lsa;
    const char* lsb;
    const char* rka;
    const char* rkb;
    bool dl = false;
};

Json::Value image(const std::vector<Akku>& instruments) {
    Json::Value master;
    for (Json::ArrayIndex i = 0; i < instruments.size(); ++i) {
        const Akku& a = instruments[i];
        Json::Value& g = master["DATA"]["G"][i];
        g["DL"] = a.dl;
        g["AKKU"] = Json::Value(Json::objectValue);
        if (a.lsa) g["AKKU"]["LSA"]["VAL"] = a.lsa;
        if (a.lsb) g["AKKU"]["LSB"]["VAL"] = a.lsb;
        if (a.rka) g["AKKU"]["RKA"]["VAL"] = a.rka;
        if (a.rkb) g["AKKU"]["RKB"]["VAL"] = a.rkb;
    }
    return master;
}

const std::uint64_t kMinute = 60 * 1000;

struct DispAkku : ::testing::Test {
    std::shared_ptr<vextest::FakeClock> clock = std::make_shared<vextest::FakeClock>(1500000000000ull);
    DispAkku() { TALVERON::setDefaultClock(clock); }
    ~DispAkku() override { TALVERON::setDefaultClock(nullptr); }

    // The text of "$.DATA.SV.LZ.VAL".
    std::string estimate(const std::vector<Akku>& instruments) {
        TALVERON::type_pTelegram t = Disp::ptgGetAkkuCalculation(image(instruments));
        EXPECT_TRUE(t);
        if (!t) return "";
        EXPECT_EQ(t->sdwFirstWord, 1);
        EXPECT_EQ(t->sdwDestination, 0);
        const Json::Value& entry = t->getRootValue()["INST"]["SET"]["VAL"][0];
        EXPECT_EQ(entry["DEST"]["PATH"].asString(), "$.DATA.SV.LZ.VAL");
        return toText(entry["VAL"]);
    }

    // Any estimate in charging mode, so that the next discharging call starts a mode.
    void startCharging() { estimate({{"0,2", nullptr, "10", "10"}}); }
};

const char* const kNone = R"("- - -")";

TEST_F(DispAkku, DischargingExampleFromTheStartOfTheMode) {
    startCharging();
    // Capacities 40 and 60, current -0.69: nominal time 6.9 / 0.345 * 60 = 1200,
    // rest 100 - 10 = 90, minutes 12 * 45.
    EXPECT_EQ(estimate({{"-0,69", nullptr, "40", "60"}}), "540");
}

TEST_F(DispAkku, FollowsTheCapacityThroughTheMode) {
    startCharging();
    const char* i = "-0,69";
    EXPECT_EQ(estimate({{i, nullptr, "40", "60"}}), "540");
    clock->advance(10 * kMinute);
    EXPECT_EQ(estimate({{i, nullptr, "40", "55"}}), "510");  // 5 points gone: still the nominal rate
    clock->advance(20 * kMinute);
    EXPECT_EQ(estimate({{i, nullptr, "30", "50"}}), "105");  // 20 points in 30 minutes, 70 left
    clock->advance(20 * 1000);
    EXPECT_EQ(estimate({{i, nullptr, "30", "50"}}), "105");  // same minute: the last value
    clock->advance(10 * kMinute);
    EXPECT_EQ(estimate({{i, nullptr, "30", "50"}}), "95");  // no news: counts down
    clock->advance(5 * kMinute);
    EXPECT_EQ(estimate({{i, nullptr, "30", "50"}}), "90");
    clock->advance(200 * kMinute);
    EXPECT_EQ(estimate({{i, nullptr, "30", "50"}}), "0");  // never below 0

    // Charging starts a new mode: rest 200 - 80 = 120.
    EXPECT_EQ(estimate({{"0,69", nullptr, "30", "50"}}), "720");
    // The same capacity change as in the last mode is news in this one:
    // 20 points in 30 minutes, 100 to go.
    clock->advance(30 * kMinute);
    EXPECT_EQ(estimate({{"0,69", nullptr, "40", "60"}}), "150");
}

TEST_F(DispAkku, ModeFollowsTheSignOfTheRunningSum) {
    vextest::LogCapture log;
    EXPECT_EQ(estimate({{"-0,2", nullptr, "50", nullptr}, {"0,5", nullptr, "50", nullptr}}), kNone);
    EXPECT_TRUE(log.contains("Disp: Akku LM: 0"));
    log.mark();
    EXPECT_NE(estimate({{"-0,3", nullptr, "50", nullptr}}), kNone);
    EXPECT_TRUE(log.contains("Disp: Akku LM: 2"));
    EXPECT_TRUE(log.contains("Disp: Akku LS: -0.300000 - Summe: -0.300000"));
    log.mark();
    EXPECT_EQ(estimate({}), kNone);
    EXPECT_EQ(estimate({{"-0,3", nullptr, "50", nullptr, true}}), kNone);  // data loggers do not count
    EXPECT_TRUE(log.contains("Disp: Akku LM: 0"));
}

TEST_F(DispAkku, NoCapacitiesGiveNoEstimateAndTheNextCallStartsTheModeAfresh) {
    startCharging();
    EXPECT_EQ(estimate({{"-0,69", nullptr, nullptr, nullptr}}), kNone);
    clock->advance(30 * kMinute);
    EXPECT_EQ(estimate({{"-0,69", nullptr, "40", "60"}}), "540");
}

TEST_F(DispAkku, ValuesThatDoNotConvertNeverReachTheArithmetic) {
    startCharging();
    // The bad current clears the sum: the mode is discharging, but there is no rate.
    EXPECT_EQ(estimate({{"-0,3", "x", "40", "60"}}), kNone);
    EXPECT_EQ(estimate({{"nan", "inf", "40", "60"}}), kNone);
    EXPECT_EQ(estimate({{"1e40", nullptr, "40", "60"}}), kNone);
    // A capacity that does not convert is counted but adds nothing: rest 40 - 10, 12 * 15.
    startCharging();
    EXPECT_EQ(estimate({{"-0,69", nullptr, "40", "nan"}}), "180");
}

TEST_F(DispAkku, ResultsOutsideTheMinuteRangeAreClamped) {
    startCharging();
    EXPECT_EQ(estimate({{"-0,69", nullptr, "1", "2"}}), "0");  // below the 5 percent reserve
    // A tiny current: far more minutes than an unsigned number holds.
    startCharging();
    EXPECT_EQ(estimate({{"-0,000000001", nullptr, "40", "60"}}),
              std::to_string(std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace
