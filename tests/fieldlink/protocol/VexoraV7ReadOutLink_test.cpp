// Memory read-out and sensor-menu dialogue over the real link: the UART on a
// pseudo-terminal whose other side is the instrument emulator, with an
// emulated memory and sensor menu on the instrument model.
#include "VexoraG.h"

#include "Clock.h"
#include "ComPort.h"
#include "JsonText.h"
#include "com.h"

#include "FakeClock.h"
#include "FakeProtocolServices.h"
#include "InstrumentEmulator.h"
#include "InstrumentMemory.h"
#include "InstrumentModel.h"
#include "InstrumentSensorMenu.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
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
Texts recorded(int from, int count) {
    Texts lines;
    for (int i = from; i < from + count; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%s;10:%02d:%02d;%d,5;%d", i == 0 ? "24.12.16" : "", i / 60, i % 60,
                      20 + i % 7, 40 + i % 11);
        lines.push_back(line);
    }
    return lines;
}

struct ReadOutOverTheLink : ::testing::Test {
    vextest::LogCapture log;
    vextest::FakeProtocolServices services;
    std::shared_ptr<vextest::FakeClock> clock = std::make_shared<vextest::FakeClock>(45296780);
    vextest::InstrumentEmulator emulator;
    std::shared_ptr<vextest::InstrumentModel> model = std::make_shared<vextest::InstrumentModel>("V7.04");
    JSONObject master{R"({"DATA":{"G":[{"M_":[{"AVER":"D7","M":[{"MV":{"MW":{"VAL":"1.5"}}}]}]},{}]}})"};
    std::unique_ptr<ComPort> port;
    VexoraG g;
    std::string address = "01";

    ReadOutOverTheLink() {
        TALVERON::setDefaultClock(clock);
        Com_SetTimeout(500);
        emulator.attach("01", model);
        Json::Value config = emulator.jUartSettings();
        JSONObject settings(config);
        port = std::make_unique<ComPort>(settings);
    }
    ~ReadOutOverTheLink() override {
        port.reset();
        Com_SetTimeout(COM_TIMEOUT_MS);
        TALVERON::setDefaultClock(nullptr);
    }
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
    ASSERT_TRUE(g.bInit(port.get(), address, 0, &master));
    vextest::FakeMemV7& mem = services.mem();
    mem.calls.clear();
    using M = MemV7Service;

    // Limit 1: the header and one block.
    mem.decodeResults = {M::MEM_FULLBLOCK, M::MEM_FULLBLOCK};
    std::size_t before = model->instructions().size();
    auto start = run(g, TASK_MEMSTART, 1);
    EXPECT_EQ(receivedSince(before), (Texts{"y000000P04", "y000001P04"}));
    EXPECT_EQ(mem.calls, (Texts{"vStart 01 0", "uDecodeMem 01 1 0", "uDecodeMem 01 0 1", "vWaitDecode"}));
    EXPECT_EQ(mem.replies, (Texts{memory.blockReply(0), memory.blockReply(1)})) << "each block handed over whole";
    EXPECT_EQ(start->getID(), 2) << "two blocks counted";
    EXPECT_EQ(start->sdwThirdWord, 0);

    // On until the partial block at the end of the memory.
    mem.calls.clear();
    mem.decodeResults = {M::MEM_FULLBLOCK, M::MEM_PARTBLOCK};
    before = model->instructions().size();
    auto read = run(g, TASK_MEMREAD, 5);
    EXPECT_EQ(receivedSince(before), (Texts{"y+000001P04", "y+000001P04"}));
    EXPECT_EQ(mem.calls, (Texts{"uDecodeMem 01 0 0", "uDecodeMem 01 0 1", "vWaitDecode"}));
    EXPECT_EQ(read->getID(), 0x2000000 | 2);

    // The instrument recorded more: the partial block is asked for again.
    memory.record(recorded(60, 3));
    mem.decodeResults = {M::MEM_PARTBLOCK};
    before = model->instructions().size();
    auto again = run(g, TASK_MEMREAD, 5);
    EXPECT_EQ(receivedSince(before), Texts{"y+000000P04"});
    EXPECT_EQ(mem.replies.back(), memory.blockReply(3));
    EXPECT_EQ(again->getID(), 0x2000000 | 1);

    // The end: the last block once more, decoded whatever its size, flushed, and "C04".
    mem.calls.clear();
    mem.decodeResults = {M::MEM_FULLBLOCK};
    before = model->instructions().size();
    auto stop = run(g, TASK_MEMSTOP);
    EXPECT_EQ(receivedSince(before), (Texts{"y+000000P04", "C04"}));
    EXPECT_EQ(mem.calls,
              (Texts{"uDecodeMem 01 2 0", "vWaitDecode", "vFlush 01", "vWaitDecode", "vStop 01"}));
    EXPECT_EQ(static_cast<std::uint32_t>(stop->getID()) & 0x80000000u, 0u);
    EXPECT_EQ(memory.served(), (Texts{"0", "1", "2", "3", "3", "3", "end"}));
    EXPECT_EQ(memory.position(), -1);
    EXPECT_EQ(emulator.rejectedFrames(), 0u);
}

TEST_F(ReadOutOverTheLink, EmptyMemory) {
    vextest::InstrumentMemory memory;
    memory.install(*model);
    ASSERT_TRUE(g.bInit(port.get(), address, 0, &master));
    vextest::FakeMemV7& mem = services.mem();
    mem.calls.clear();
    auto start = run(g, TASK_MEMSTART, 10);
    EXPECT_EQ(receivedSince(1), Texts{"y000000P04"});
    EXPECT_EQ(start->getID(), 0x8000000);
    EXPECT_EQ(start->sdwDestination, kNoData);
    auto stop = run(g, TASK_MEMSTOP);
    EXPECT_EQ(receivedSince(2), (Texts{"y+000000P04", "C04"}));
    EXPECT_EQ(mem.calls, (Texts{"vStart 01 0", "vWaitDecode", "vWaitDecode", "vStop 01"}));
    EXPECT_TRUE(mem.replies.empty());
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
