// Memory read-out and sensor-menu dialogue over the real link: the UART on a
// pseudo-terminal whose other side is the instrument emulator, with an
// emulated memory and sensor menu on the instrument model, and the real
// memory decoder behind the protocol object.
#include "VexoraG.h"

#include "Clock.h"
#include "CommonComTime.h"
#include "ComPort.h"
#include "JsonText.h"
#include "com.h"

#include "EmulatedLink.h"
#include "FakeClock.h"
#include "InstrumentEmulator.h"
#include "InstrumentMemory.h"
#include "InstrumentModel.h"
#include "InstrumentSensorMenu.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ZELMARK::Fieldlink;
using TALVERON::JSON::JSONObject;
using TALVERON::Telegram;
using Texts = std::vector<std::string>;

constexpr int kNoData = static_cast<int>(0x80000000u);

// Recorded lines of about 20 characters: date on the first, then times only.
std::string clockText(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "10:%02d:%02d", i / 60, i % 60);
    return text;
}
std::string temperature(int i) { return std::to_string(20 + i % 7) + ",5"; }
std::string humidity(int i) { return std::to_string(40 + i % 11); }

Texts recorded(int from, int count) {
    Texts lines;
    for (int i = from; i < from + count; ++i) {
        lines.push_back((i == 0 ? "24.12.16;" : ";") + clockText(i) + ";" + temperature(i) + ";" + humidity(i));
    }
    return lines;
}

// One decoded row of a read-out telegram.
struct Row {
    std::uint64_t stamp;
    std::string temperature, humidity;
    bool operator==(const Row& o) const {
        return stamp == o.stamp && temperature == o.temperature && humidity == o.humidity;
    }
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << r.stamp << " " << r.temperature << " " << r.humidity;
}

// The rows of every memory entry of a telegram, in order.
std::vector<Row> rows(const Telegram& t) {
    std::vector<Row> out;
    for (const Json::Value& entry : t.getRootValue()["INST"]["SET"]["MEM"]) {
        const Json::Value& du = entry["DU"];
        for (Json::ArrayIndex r = 0; r < du.size(); ++r) {
            if (du[r].isNull()) continue;
            out.push_back({du[r].asUInt64(), entry["M010_0"][r].asString(), entry["M010_1"][r].asString()});
        }
    }
    return out;
}

// The rows recorded lines from..to-1 decode to.
std::vector<Row> expectedRows(int from, int to) {
    std::vector<Row> out;
    for (int i = from; i < to; ++i) {
        std::string stamp = "24.12.2016 " + clockText(i) + ".000";
        std::string value = temperature(i);
        value[value.find(',')] = '.';
        out.push_back({TALVERON::CommonComTime().u64GetMillis(stamp), value, humidity(i)});
    }
    return out;
}

// The protocol object takes the default services: the real memory decoder and compensation relay.
struct ReadOutOverTheLink : ::testing::Test, vextest::EmulatedLink {
    vextest::LogCapture log;
    JSONObject master{R"({"DATA":{"G":[{"M_":[{"AVER":"D7","M":[{"MV":{"MW":{"VAL":"1.5"}}}]}]},{}]}})"};
    VexoraG g;
    std::string address = "01";

    ReadOutOverTheLink() : EmulatedLink(500) {}
    std::unique_ptr<Telegram> run(VexoraG& on, TASKS job, std::uint16_t limit = 0, std::uint8_t m_ = 0xff) {
        return std::unique_ptr<Telegram>(on.ptgSetTask(m_, 0xff, job, limit));
    }
    // Instructions the model received after the first `from`.
    Texts receivedSince(std::size_t from) {
        const Texts all = model->instructions();
        return from < all.size() ? Texts(all.begin() + static_cast<long>(from), all.end()) : Texts{};
    }
};

TEST_F(ReadOutOverTheLink, MemoryReadOutBlockByBlock) {
    // Two full blocks and a partial one after the header.
    vextest::InstrumentMemory memory(vextest::InstrumentMemory::header({"M00.0 Temperature", "M00.1 Humidity"}),
                                     recorded(0, 60));
    memory.install(*model);
    ASSERT_EQ(memory.blocks().size(), 3u);
    ASSERT_EQ(memory.blocks()[0].size(), 512u);
    ASSERT_LT(memory.blocks()[2].size() + 3 * 30, 512u) << "stays partial while lines are added below";
    ASSERT_TRUE(g.bInit(port.get(), address, 0, &master));
    std::vector<Row> decoded;

    // Limit 1: the header and one block; the header's entry is taken back.
    std::size_t before = model->instructions().size();
    auto start = run(g, TASK_MEMSTART, 1);
    EXPECT_EQ(receivedSince(before), (Texts{"y000000P04", "y000001P04"}));
    EXPECT_EQ(start->getID(), 1) << "one block counted";
    const Json::Value& first = start->getRootValue()["INST"]["SET"]["MEM"][0];
    EXPECT_EQ(first["SRC"], 1);
    EXPECT_EQ(first["ATR"], 10);
    std::vector<Row> got = rows(*start);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got, expectedRows(0, static_cast<int>(got.size()))) << "from the first recorded line on";
    decoded.insert(decoded.end(), got.begin(), got.end());

    // On until the partial block at the end of the memory.
    before = model->instructions().size();
    auto read = run(g, TASK_MEMREAD, 5);
    EXPECT_EQ(receivedSince(before), (Texts{"y+000001P04", "y+000001P04"}));
    EXPECT_EQ(read->getID(), 0x2000000 | 2);
    EXPECT_EQ(read->getRootValue()["INST"]["SET"]["MEM"].size(), 2u) << "one entry per block";
    got = rows(*read);
    decoded.insert(decoded.end(), got.begin(), got.end());

    // The instrument recorded more: the partial block is asked for again and only its new lines count.
    memory.record(recorded(60, 3));
    before = model->instructions().size();
    auto again = run(g, TASK_MEMREAD, 5);
    EXPECT_EQ(receivedSince(before), Texts{"y+000000P04"});
    EXPECT_EQ(again->getID(), 0x2000000 | 1);
    got = rows(*again);
    decoded.insert(decoded.end(), got.begin(), got.end());

    // The end: the last block once more, decoded whatever its size, the last line flushed, and "C04".
    memory.record(recorded(63, 3));
    before = model->instructions().size();
    auto stop = run(g, TASK_MEMSTOP);
    EXPECT_EQ(receivedSince(before), (Texts{"y+000000P04", "C04"}));
    EXPECT_EQ(static_cast<std::uint32_t>(stop->getID()) & 0x80000000u, 0u);
    EXPECT_NE(stop->sdwDestination, kNoData);
    got = rows(*stop);
    decoded.insert(decoded.end(), got.begin(), got.end());

    EXPECT_EQ(decoded, expectedRows(0, 66)) << "every recorded line once, in order";
    EXPECT_EQ(memory.served(), (Texts{"0", "1", "2", "3", "3", "3", "end"}));
    EXPECT_EQ(memory.position(), -1);
    EXPECT_TRUE(log.contains("MemV7: Flush mem."));
    EXPECT_EQ(emulator.rejectedFrames(), 0u);
}

TEST_F(ReadOutOverTheLink, EmptyMemory) {
    vextest::InstrumentMemory memory;
    memory.install(*model);
    ASSERT_TRUE(g.bInit(port.get(), address, 0, &master));
    auto start = run(g, TASK_MEMSTART, 10);
    EXPECT_EQ(receivedSince(1), Texts{"y000000P04"});
    EXPECT_EQ(start->getID(), 0x8000000);
    EXPECT_EQ(start->sdwDestination, kNoData);
    auto stop = run(g, TASK_MEMSTOP);
    EXPECT_EQ(receivedSince(2), (Texts{"y+000000P04", "C04"}));
    EXPECT_FALSE(stop->getRootValue()["INST"]["SET"].isMember("MEM"));
    EXPECT_FALSE(log.contains("MemV7: Flush mem."));
    EXPECT_EQ(memory.served(), (Texts{"-", "-", "end"}));
}

TEST_F(ReadOutOverTheLink, SensorMenuDialogue) {
    vextest::InstrumentSensorMenu sensor;
    sensor.setConfiguration(0, {"M0", vextest::InstrumentSensorMenu::line(0, "!$Temp;_6;?z=Z|4.1|<-100|>500;_12;!$\xF8" "C"),
                                vextest::InstrumentSensorMenu::line(1, "!$Value;_6;!MV")});
    sensor.setParameters(0, "z=12.5");
    sensor.install(*model);
    ASSERT_TRUE(g.bInit(port.get(), address, 0, &master));
    run(g, TASK_PROGM_I, 0, 0);
    auto menu = run(g, TASK_SENSORMENU);
    EXPECT_EQ(receivedSince(1), (Texts{"E0000P64", "E0000P63", "E0000P61"}));
    std::map<std::string, std::string> written;
    for (const Json::Value& e : menu->getRootValue()["INST"]["SET"]["VAL"]) {
        written[e["DEST"]["PATH"].asString()] = TALVERON::JSON::toText(e["VAL"]);
    }
    const std::string base = "$.DATA.G[0].M_[0].FM.";
    EXPECT_EQ(written[base + "MEN.I00.DIM"], "\"\u00b0C\"");
    EXPECT_EQ(written[base + "MEN.I00.VAL"], "\"012.5\"");
    EXPECT_EQ(written[base + "MEN.I00.INP"], R"({"AUT":2,"DG":5,"DP":1,"MAX":"500","MIN":"-100","MODE":"Z"})");
    EXPECT_EQ(written[base + "MEN.I00.T"], "\"Temp\"");
    EXPECT_EQ(written[base + "MEN.I01.T"], "\"Value" + std::string(13, ' ') + "1.5\"");
    EXPECT_EQ(written[base + "ICNT"], "2");
    EXPECT_EQ(menu->getID(), 0);

    auto live = run(g, TASK_SENSORMENU);
    EXPECT_EQ(receivedSince(4), Texts{"E0000P63"});
    EXPECT_EQ(sensor.reads(), (Texts{"P63 000", "P61 000", "P63 000"}));
    EXPECT_EQ(emulator.rejectedFrames(), 0u);
}

}  // namespace
