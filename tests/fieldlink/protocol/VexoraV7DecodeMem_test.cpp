// The protocol object's side of a memory read-out: what each outcome of the
// memory service's block intake makes of the status word, the acknowledge
// of the next request, the read-out mode and the entry count.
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

using namespace ZELMARK::Fieldlink;
using TALVERON::JSON::JSONObject;
using TALVERON::Telegram;
using vextest::WireReply;
using Texts = std::vector<std::string>;

constexpr unsigned kNone = 99;  // no intake expected

struct DecodeMem : ::testing::Test {
    vextest::LogCapture log;
    vextest::FakeProtocolServices services;
    vextest::FakeComPort port;
    std::shared_ptr<vextest::InstrumentModel> model = std::make_shared<vextest::InstrumentModel>();
    JSONObject master{R"({"DATA":{"G":[{}]}})"};
    std::unique_ptr<VexoraV7> v7;
    std::string address = "01";

    DecodeMem() {
        port.attach("01", model);
        v7 = std::make_unique<VexoraV7>(&port, &master);
        services.mem().calls.clear();
    }
    std::unique_ptr<Telegram> run(TASKS job, std::uint16_t limit = 0) {
        return std::unique_ptr<Telegram>(v7->ptgSetTask(address, 0, 0xff, 0xff, job, limit));
    }
    Texts sent() {
        Texts out;
        for (const auto& e : port.exchanges()) out.push_back(e.instruction);
        return out;
    }
};

WireReply block(int number, std::vector<std::string> lines) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "k0B%06d", number);
    return WireReply::data(std::move(lines), tail);
}

TEST_F(DecodeMem, OutcomeOfEachIntake) {
    const struct {
        const char* name;
        std::string answer;
        unsigned intake;  // what the service answers
        int mode;
        std::uint16_t count;
        int id;  // of the result telegram before
        // After:
        std::uint32_t status;
        unsigned long ack;
        int modeAfter;
        int lastBlock;
        bool full;
        std::uint16_t countAfter;
        bool newData;
        std::string call;  // the intake call, "" for none
    } cases[] = {
        {"empty reply, nothing written", "", kNone, 0, 0, 0, 0x8000000, 0, 0, -1, false, 0, false, ""},
        {"empty reply, entries written", "", kNone, 0, 3, 0, 0x2000000, 0, 0, -1, false, 3, false, ""},
        {"full header", "H\r\n", MemV7Service::MEM_FULLBLOCK, 1, 0, 0, 0, 1, 0, 7, true, 1, true,
         "uDecodeMem 01 1 0"},
        {"full block", "D\r\n", MemV7Service::MEM_FULLBLOCK, 0, 4, 0, 0, 1, 0, 7, true, 5, true,
         "uDecodeMem 01 0 4"},
        {"partial block", "D\r\n", MemV7Service::MEM_PARTBLOCK, 0, 2, 0, 0x2000000, 0, 0, -1, false, 3, true,
         "uDecodeMem 01 0 2"},
        {"partial last block", "D\r\n", MemV7Service::MEM_PARTBLOCK, 2, 2, 0, 0x2000000, 0, 2, -1, false, 3, true,
         "uDecodeMem 01 2 2"},
        {"empty block, nothing written", "D\r\n", MemV7Service::MEM_EMPTYBLOCK, 0, 0, 0, 0x8000000, 0, 0, -1, false,
         0, false, "uDecodeMem 01 0 0"},
        {"empty block, entries written", "D\r\n", MemV7Service::MEM_EMPTYBLOCK, 0, 1, 0, 0x2000000, 0, 0, -1, false,
         1, false, "uDecodeMem 01 0 1"},
        // The header entry the service counted is taken back before the next block.
        {"header bit with a counted entry", "D\r\n", MemV7Service::MEM_FULLBLOCK, 0, 1, 0x10, 0, 1, 0, 7, true, 1,
         true, "uDecodeMem 01 0 0"},
        {"header bit without a counted entry", "D\r\n", MemV7Service::MEM_FULLBLOCK, 0, 0, 0x10, 0x10, 1, 0, 7,
         true, 1, true, "uDecodeMem 01 0 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vextest::FakeMemV7& mem = services.mem();
        mem.calls.clear();
        mem.decodeResults.clear();
        if (c.intake != kNone) mem.decodeResults.push_back(c.intake);
        Telegram result(JsonForm::strDataInstrSetValRaw);
        result.setID(c.id);
        VexoraV7::MailBox& mb = v7->stMailBox;
        mb.ptgResult = &result;
        mb.strG = "01";
        mb.strAnswer = c.answer;
        mb.u32Status = 0;
        mb.u16Count = c.count;
        mb.bNewData = false;
        v7->iReadMode = c.mode;
        v7->ulBlockAck = 1;
        v7->iLastBlock = -1;
        v7->bFullBlock = !c.full;

        v7->vDecodeMem(7);

        EXPECT_EQ(mb.u32Status, c.status);
        EXPECT_EQ(v7->ulBlockAck, c.ack);
        EXPECT_EQ(v7->iReadMode, c.modeAfter);
        EXPECT_EQ(v7->iLastBlock, c.lastBlock);
        EXPECT_EQ(v7->bFullBlock, c.full);
        EXPECT_EQ(mb.u16Count, c.countAfter);
        EXPECT_EQ(mb.bNewData, c.newData);
        EXPECT_EQ(mem.calls, c.call.empty() ? Texts{} : Texts{c.call});
        if (c.id == 0x10 && c.count != 0) {
            EXPECT_EQ(result.getID(), 0) << "the bit is cleared in the telegram too";
            EXPECT_EQ(result.getRootValue()["INST"]["CID"].asInt(), 0);
        }
        mb.ptgResult = nullptr;
    }
    EXPECT_TRUE(log.contains("VexoraV7: Empty Mem-Block 1"));
    EXPECT_TRUE(log.contains("VexoraV7: Next memory-block. Mode: Norm"));
}

TEST_F(DecodeMem, WaitsForThePreviousBlockFirst) {
    vextest::FakeMemV7& mem = services.mem();
    mem.busy = true;
    mem.decodeResults = {MemV7Service::MEM_FULLBLOCK};
    Telegram result(JsonForm::strDataInstrSetValRaw);
    v7->stMailBox.ptgResult = &result;
    v7->stMailBox.strG = "01";
    v7->stMailBox.strAnswer = "D\r\n";
    v7->vDecodeMem(1);
    EXPECT_EQ(mem.calls, (Texts{"vWaitDecode", "uDecodeMem 01 0 0"}));
    EXPECT_EQ(mem.replies, Texts{"D\r\n"});
    EXPECT_TRUE(log.contains("VexoraV7: Old decode not ready yet, waiting"));
    v7->stMailBox.ptgResult = nullptr;
}

// A block the service could not take in (its wait gave up) is asked for
// again, not skipped.
TEST_F(DecodeMem, BlockNotTakenIsAskedAgain) {
    vextest::FakeMemV7& mem = services.mem();
    v7->ulBlockAck = 1;
    v7->iLastBlock = 1;
    mem.busy = true;
    mem.waitFailures = 1;
    port.pushReply(block(2, {"01.01.16;10:00:00;1,0"}));
    auto failed = run(TASK_MEMREAD, 5);
    EXPECT_EQ(sent(), Texts{"y+000001P04"}) << "no further block while this one is not taken";
    EXPECT_EQ(v7->ulBlockAck, 0u);
    EXPECT_TRUE(log.contains("MemV7::vWaitDecode() timed out"));
    EXPECT_EQ(static_cast<std::uint32_t>(failed->getID()) & 0x80000000u, 0x80000000u);

    mem.busy = false;
    mem.decodeResults = {MemV7Service::MEM_FULLBLOCK};
    port.pushReply(block(2, {"01.01.16;10:00:00;1,0"}));
    auto again = run(TASK_MEMREAD, 0);
    EXPECT_EQ(sent().back(), "y+000000P04");
    EXPECT_EQ(mem.replies, Texts{"01.01.16;10:00:00;1,0\r\n"});
    EXPECT_EQ(again->getID(), 1) << "one block, no error";
    EXPECT_EQ(v7->iLastBlock, 2);
}

// The read-out is ended on both sides when the decoder gives up at its end,
// and the job says it failed.
TEST_F(DecodeMem, ReadOutEndsWhenTheDecoderGivesUp) {
    vextest::FakeMemV7& mem = services.mem();
    model->on("y.*", [](vextest::InstrumentModel&, const boost::smatch&) { return block(3, {}); });
    v7->ulBlockAck = 1;
    mem.waitFailures = 1;
    auto result = run(TASK_MEMSTOP);
    EXPECT_EQ(sent(), (Texts{"y+000001P04", "C04"}));
    EXPECT_EQ(mem.calls, (Texts{"vWaitDecode", "vStop 01"})) << "nothing flushed from an unfinished decode";
    EXPECT_EQ(static_cast<std::uint32_t>(result->getID()) & 0x80000000u, 0x80000000u);
    EXPECT_TRUE(log.contains("VexoraV7: Mem-Error! Decode not finished: MemV7::vWaitDecode() timed out"));
}

}  // namespace
