// A measurement end to end: the bus task over the emulator's pseudo-terminal,
// started and stopped through the job word as the request handling does,
// with three emulated memories read out while and after the instruments run.
#include "ComTask.h"

#include "CommonComTime.h"

#include "BusHarness.h"
#include "InstrumentMemory.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
namespace F = ZELMARK::Fieldlink;

// Recorded line n: the date on the first, a clock from 10:00:00 by seconds.
std::string clockText(unsigned n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", 10 + n / 3600, n / 60 % 60, n % 60);
    return text;
}
std::string line(unsigned n) { return (n == 0 ? "24.12.16;" : ";") + clockText(n) + ";" + std::to_string(n % 97) + ",5"; }
std::vector<std::string> lines(unsigned count) {
    std::vector<std::string> out;
    for (unsigned n = 0; n < count; ++n) out.push_back(line(n));
    return out;
}
// The most lines that fill 200 blocks of 512 characters.
unsigned linesOf200Blocks() {
    std::size_t size = 0;
    unsigned n = 0;
    while (size + line(n).size() + 2 <= 200 * 512) size += line(n++).size() + 2;
    return n;
}
const unsigned kFull = linesOf200Blocks();

struct Row {
    std::uint64_t stamp;
    std::string value;
    bool operator==(const Row& o) const { return stamp == o.stamp && value == o.value; }
};
std::ostream& operator<<(std::ostream& out, const Row& r) { return out << r.stamp << " " << r.value; }

std::vector<Row> expected(unsigned count) {
    std::vector<Row> out;
    TALVERON::CommonComTime time;
    for (unsigned n = 0; n < count; ++n) {
        std::string value = std::to_string(n % 97) + ".5";
        std::string stamp = "24.12.2016 " + clockText(n) + ".000";
        out.push_back({time.u64GetMillis(stamp), value});
    }
    return out;
}

struct Measurement : ::testing::Test {
    vextest::LogCapture log;
    vextest::BusHarness bus;
    vextest::InstrumentMemory filling{vextest::InstrumentMemory::header({"M00.0 Temperature"})};
    vextest::InstrumentMemory empty;
    vextest::InstrumentMemory full{vextest::InstrumentMemory::header({"M00.0 Temperature"}), lines(kFull)};

    Measurement() {
        filling.installRecording(*bus.model("00"), milliseconds(150), line);
        empty.install(*bus.model("01"));
        full.install(*bus.model("02"));
        // A status line beginning with "S" is the decoder's bit 0x4, which
        // the bus task reads as a running measurement.
        for (const char* address : {"00", "01", "02"}) bus.model(address)->setStatusLines("H0", "S1");
    }
    // The decoded rows of every read-out telegram, by instrument address.
    std::map<std::string, std::vector<Row>> rows() {
        std::map<std::string, std::vector<Row>> out;
        for (const auto& t : bus.sink->all()) {
            for (const Json::Value& entry : t.getRootValue()["INST"]["SET"]["MEM"]) {
                const Json::Value& du = entry["DU"];
                for (const auto& key : entry.getMemberNames()) {
                    if (key.size() < 5 || key[0] != 'M' || key.find('_') == std::string::npos) continue;
                    for (Json::ArrayIndex r = 0; r < du.size(); ++r) {
                        if (!du[r].isNull()) out[key.substr(1, 2)].push_back({du[r].asUInt64(), entry[key][r].asString()});
                    }
                }
            }
        }
        return out;
    }
};

TEST_F(Measurement, StartValuesStopAndEveryRecordedValueReadOutOnce) {
    bus.start();
    ASSERT_TRUE(bus.waitReady());
    log.mark();
    std::this_thread::sleep_for(milliseconds(4300));
    EXPECT_GE(log.matching("Get status from 0").size(), 2u);
    EXPECT_LE(log.matching("Get status from 0").size(), 3u);

    bus.setJobs(F::TASK_START);
    ASSERT_TRUE(bus.waitFor([&] { return bus.sink->lastSet("$.SERV.FCT.STST.ID") == 704; }, seconds(10)));
    const auto started = bus.sink->touching("$.SERV.FCT.STST.ID");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].sdwDestination, 11);
    EXPECT_EQ(started[0].getRootValue()["INST"]["SET"]["VAL"].size(), 12u);
    log.mark();
    std::this_thread::sleep_for(milliseconds(4300));
    EXPECT_GE(log.matching("Gidx: 0 - SetMeasTelegramm").size(), 2u);
    EXPECT_LE(log.matching("Gidx: 0 - SetMeasTelegramm").size(), 3u);

    bus.setJobs(F::TASK_STOP);
    ASSERT_TRUE(bus.waitFor([&] { return bus.sink->lastSet("$.SERV.FCT.STST.ID") == 697; }, seconds(10)));
    ASSERT_TRUE(bus.waitFor([&] { return bus.sink->lastSet("$.SERV.STAT.MEAS.DTB") == "STOP"; }, seconds(60)));
    const auto stop = bus.sink->touching("$.SERV.STAT.MEAS.DTB");
    EXPECT_EQ(stop.back().sdwDestination, 9);

    const auto got = rows();
    const std::size_t recorded = filling.lines().size();
    EXPECT_GE(recorded, 20u);
    EXPECT_EQ(got.count("01"), 0u);
    ASSERT_EQ(got.count("00"), 1u);
    EXPECT_EQ(got.at("00"), expected(static_cast<unsigned>(recorded)));
    ASSERT_EQ(got.count("02"), 1u);
    ASSERT_EQ(full.blocks().size(), 200u);
    EXPECT_EQ(got.at("02").size(), kFull);
    EXPECT_TRUE(got.at("02") == expected(kFull)) << "in order, each once";
    EXPECT_EQ(empty.served().back(), "end");
}

}  // namespace

namespace {

// A stop right after the start: the small memories end and stop while the
// large one is still being read, so each instrument's stop must leave the
// others' values alone.
TEST_F(Measurement, AStopWhileAnotherMemoryIsStillReadLosesAndRepeatsNothing) {
    bus.start();
    ASSERT_TRUE(bus.waitReady());
    bus.setJobs(F::TASK_START);
    ASSERT_TRUE(bus.waitFor([&] { return bus.sink->lastSet("$.SERV.FCT.STST.ID") == 704; }, seconds(10)));
    bus.setJobs(F::TASK_STOP);
    ASSERT_TRUE(bus.waitFor([&] { return bus.sink->lastSet("$.SERV.STAT.MEAS.DTB") == "STOP"; }, seconds(60)));
    const auto got = rows();
    const auto firstStop = log.matching("- Mem stopped");
    ASSERT_EQ(firstStop.size(), 3u);
    EXPECT_NE(firstStop.back().find("Gidx: 2"), std::string::npos) << "the large memory ends last";
    const auto all = log.lines();
    std::size_t stopOf0 = all.size(), readOf2After = 0;
    for (std::size_t k = 0; k < all.size(); ++k) {
        if (stopOf0 == all.size() && all[k].find("Gidx: 0 - Mem stopped") != std::string::npos) stopOf0 = k;
        if (k > stopOf0 && all[k].find("Gidx: 2 - 50 blocks of mem. read") != std::string::npos) ++readOf2After;
    }
    EXPECT_GT(readOf2After, 0u) << "blocks of the large memory were read after the first instrument's stop";
    ASSERT_EQ(got.count("02"), 1u);
    EXPECT_EQ(got.at("02").size(), kFull);
    EXPECT_TRUE(got.at("02") == expected(kFull));
    const std::size_t recorded = filling.lines().size();
    if (recorded > 0) {
        ASSERT_EQ(got.count("00"), 1u);
        EXPECT_EQ(got.at("00"), expected(static_cast<unsigned>(recorded)));
    }
}

}  // namespace
