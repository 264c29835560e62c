#include "CommonComTime.h"
#include "ExceptionLog.h"
#include "FakeClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using TALVERON::CommonComTime;

namespace {

// 26.12.2026 05:40:02.345 UTC
constexpr std::uint64_t kNow = 1798263602345ULL;

struct Fixture : ::testing::Test {
    std::shared_ptr<vextest::FakeClock> clock = std::make_shared<vextest::FakeClock>(kNow);
    std::shared_ptr<vextest::RecordingClockSetter> setter = std::make_shared<vextest::RecordingClockSetter>();
    CommonComTime time{clock, setter};
};

TEST_F(Fixture, TextsOfTheCurrentTime) {
    std::string t, d;
    time.vActTimeDate(t, d, true, false);
    EXPECT_EQ(t, "05:40:02");
    EXPECT_EQ(d, "26.12.2026");
    time.vActTimeDate(t, d, true, true);
    EXPECT_EQ(t, "05:40:02.345");
    EXPECT_EQ(time.strGetActTimeMS10String(), "05:40:02.34");
    time.vTimeDate(kNow - 5000, t, d);
    EXPECT_EQ(t, "05:39:57");
    EXPECT_EQ(time.u64GetActTimeMillis(), kNow);
}

TEST_F(Fixture, TimeAndDateOfAMoment) {
    const struct {
        std::uint64_t ms;
        const char* time;
        const char* date;
    } cases[] = {
        {0, "00:00:00", "01.01.1970"},
        {kNow, "05:40:02", "26.12.2026"},
        {1709251199999ULL, "23:59:59", "29.02.2024"},
        {1709251200000ULL, "00:00:00", "01.03.2024"},
        {253402300800000ULL, "00:00:00", "01.01.10000"},  // a fifth year digit
    };
    for (const auto& c : cases) {
        std::string t = "old", d = "old";
        time.vTimeDate(c.ms, t, d);
        EXPECT_EQ(t, c.time) << c.ms;
        EXPECT_EQ(d, c.date) << c.ms;
    }
}

TEST_F(Fixture, WaitsReadTheClock) {
    time.vSleepMillis(2500);
    EXPECT_EQ(time.u64GetActTimeMillis(), kNow + 2500);
}

TEST_F(Fixture, StampsToMillis) {
    struct {
        const char* stamp;
        std::uint64_t ms;
    } good[] = {
        {"26.12.2026 05:40:02.345", kNow},
        {"26.12.2026 05:40:02", kNow - 345},
        {"26.12.2026 05:40:02.3", kNow - 45},
        {"01.01.1970 00:00:00.000", 0},
        {"29.02.2024 23:59:59.999", 1709251199999ULL},
    };
    for (const auto& c : good) {
        std::string s = c.stamp;
        EXPECT_EQ(time.u64GetMillis(s), c.ms) << c.stamp;
    }
    for (const char* bad : {"", "26.12.2026", "26.12.2026 05:40", "2026-12-26 05:40:02", "31.02.2026 00:00:00",
                            "26.13.2026 00:00:00", "26.12.2026 24:00:00", "26.12.2026 05:40:02.", "26.12.2026 05:40:02.1234",
                            "26.12.2026 05:40:02x", "aa.12.2026 05:40:02", "01.01.1969 00:00:00"}) {
        std::string s = bad;
        EXPECT_THROW(time.u64GetMillis(s), std::invalid_argument) << bad;
    }
}

TEST_F(Fixture, SettingTheClockKeepsTheOtherPart) {
    std::string t = "13:14:15";
    time.vSetSystemTime(t);
    std::string d = "01.03.2027";
    time.vSetSystemDate(d);
    const auto calls = setter->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].tv_sec, 1798243200 + 13 * 3600 + 14 * 60 + 15);  // same day, 13:14:15
    EXPECT_EQ(calls[0].tv_nsec, 0);
    EXPECT_EQ(calls[1].tv_sec, 1803859200 + 5 * 3600 + 40 * 60 + 2);  // 01.03.2027, same time of day
    EXPECT_EQ(calls[1].tv_nsec, 345000000);
}

TEST_F(Fixture, BadClockTextsAndRefusalsFail) {
    for (const char* bad : {"", "1:2:3", "13:14", "13:14:15; reboot", "25:00:00", "13:60:00"}) {
        std::string t = bad;
        EXPECT_THROW(time.vSetSystemTime(t), TALVERON::ExceptionLog) << bad;
    }
    for (const char* bad : {"", "30.02.2027", "1.3.2027", "01.03.2027 x"}) {
        std::string d = bad;
        EXPECT_THROW(time.vSetSystemDate(d), TALVERON::ExceptionLog) << bad;
    }
    EXPECT_TRUE(setter->calls().empty());
    setter->bRefuse = true;
    std::string t = "10:00:00";
    EXPECT_THROW(time.vSetSystemTime(t), TALVERON::ExceptionLog);
}

}  // namespace
