// The exchange over SPI, with the bus seam standing in for spidev and the
// streaming receive device and the link clock moving only while it waits.
#include "com.h"
#include "spi.h"

#include "FakeSpiBus.h"
#include "WireCodec.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using vextest::FakeSpiBus;
using vextest::WireReply;

const char* const kTx = "/dev/test-spidev";

std::string framed(const std::string& payload) { return payload + vextest::hex4(vextest::crcKermit(payload)) + "\x03"; }

struct SpiLink : ::testing::Test {
    FakeSpiBus bus;
    std::shared_ptr<vextest::ScriptedResponder> instrument = std::make_shared<vextest::ScriptedResponder>();
    char* answer = nullptr;
    char id[3] = {0, 0, 0};
    uint8_t error = 99;

    SpiLink() {
        Com_SetTimeout(COM_TIMEOUT_MS);
        bus.attach("00", instrument);
        EXPECT_EQ(Com_Init('S'), 0);
        int e = 0;
        EXPECT_EQ(SPI_Init(kTx, &e), 0);
    }
    ~SpiLink() override {
        Com_Close();
        SPI_Close();
        SPI_SetRxDevice(nullptr);
    }
    int exchange(const std::string& instruction, const std::string& address = "00") {
        return Com_Tranceive(address.c_str(), instruction.c_str(), &answer, id, &error);
    }
    std::string text() const { return answer ? std::string(answer) : std::string("<null>"); }
};

TEST(ComFrame, RequestFrameOfS2ToAddress00WithIdA0) {
    char frame[COM_FRAME_SIZE];
    EXPECT_EQ(Com_BuildFrame(frame, sizeof frame, "00", "A0", "S2"), 12);
    EXPECT_STREQ(frame, "*00A0S2|C770");
}

TEST(ComFrame, FrameOfAtMost127Characters) {
    char frame[COM_FRAME_SIZE];
    const std::string fits(117, 'x'), tooLong(118, 'x');
    EXPECT_EQ(Com_BuildFrame(frame, sizeof frame, "00", "A0", fits.c_str()), 127);
    EXPECT_EQ(std::string(frame), vextest::encodeRequest("00", "A0", fits));
    EXPECT_EQ(Com_BuildFrame(frame, sizeof frame, "00", "A0", tooLong.c_str()), -1);
}

TEST(ComFrame, IdsRunA0ToY9AndWrap) {
    char id[3] = "A0";
    std::vector<std::string> seen;
    for (int i = 0; i < 250; ++i) {
        seen.emplace_back(id);
        Com_NextId(id);
    }
    EXPECT_STREQ(id, "A0");
    EXPECT_EQ(seen[1], "A1");
    EXPECT_EQ(seen[9], "A9");
    EXPECT_EQ(seen[10], "B0");
    EXPECT_EQ(seen[249], "Y9");
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 250u);
    for (const std::string& s : seen) EXPECT_NE(s[0], 'Z');
}

TEST_F(SpiLink, GoodExchangeSendsOneTransferAndHandsBackThePayload) {
    instrument->push(WireReply::data({"line 1", "line 2"}, "k5"));
    ASSERT_EQ(exchange("S2"), 0);
    EXPECT_EQ(error, COM_ERR_NONE);
    const std::string sentId(id, 2);
    ASSERT_EQ(bus.transfers().size(), 1u);
    EXPECT_EQ(bus.transfers()[0], vextest::encodeRequest("00", sentId, "S2"));
    EXPECT_EQ(text(), "  00" + sentId + "F0k5\r\nline 1\r\nline 2\r\n");

    const auto& r = bus.lastRecord();
    EXPECT_EQ(bus.lastRequest(), static_cast<unsigned long>(SPI_IOC_MESSAGE(1)));
    EXPECT_EQ(r.len, 12u);
    EXPECT_EQ(r.speed_hz, 6000000u);
    EXPECT_EQ(r.bits_per_word, 8u);
    EXPECT_EQ(r.delay_usecs, 0u);
    EXPECT_EQ(r.cs_change, 0u);
}

TEST_F(SpiLink, IdAdvancesWithEveryRequestAndWrapsAfter250) {
    instrument->setDefault(WireReply::accepted());
    std::vector<std::string> ids;
    for (int i = 0; i < 251; ++i) {
        if (i == 100) {
            bus.queueReply({});  // one silent exchange among them
            EXPECT_EQ(exchange("S2"), -1);
        } else {
            ASSERT_EQ(exchange("S2"), 0) << i;
        }
        ids.emplace_back(id, 2);
    }
    for (int i = 1; i < 251; ++i) EXPECT_EQ(ids[i], vextest::nextId(ids[i - 1])) << i;
    EXPECT_EQ(ids[250], ids[0]);
    for (int i = 0; i < 251; ++i) EXPECT_EQ(bus.transfers()[i].substr(3, 2), ids[i]);
}

// Replies given byte by byte, in the chunks in which they arrive.
struct ReplyCase {
    const char* name;
    std::vector<std::string> chunks;
    uint8_t error;
    std::string payload;  // on success
};

TEST_F(SpiLink, ReplyCollectionAndCheck) {
    const std::string zeroInPayload = std::string("ab") + '\0' + "cd";
    const std::string ffInPayload = "ab\xFF" "cd";
    const std::string good = framed("  00A0F0\r\n");
    std::string lower = "x" + vextest::hex4(vextest::crcKermit("x"), true) + "\x03";
    ASSERT_NE(lower, framed("x")) << "the CRC must hold a letter";
    const ReplyCase cases[] = {
        {"only CRC 0000 and ETX", {"0000\x03"}, COM_ERR_NONE, ""},
        {"0x00 counted as 0xFF", {zeroInPayload + vextest::hex4(vextest::crcKermit(ffInPayload)) + "\x03"},
         COM_ERR_NONE, ffInPayload},
        {"0x00 counted as 0x00", {zeroInPayload + vextest::hex4(vextest::crcKermit(zeroInPayload)) + "\x03"},
         COM_ERR_CRC, ""},
        {"lower-case CRC", {lower}, COM_ERR_CRC, ""},
        {"wrong CRC", {"x0000\x03"}, COM_ERR_CRC, ""},
        {"ETX alone", {"\x03"}, COM_ERR_CRC, ""},
        {"two bytes", {"A\x03"}, COM_ERR_CRC, ""},
        {"four bytes", {"000\x03"}, COM_ERR_CRC, ""},
        {"several chunks", {good.substr(0, 3), good.substr(3, 5), good.substr(8)}, COM_ERR_NONE, "  00A0F0\r\n"},
        {"ETX inside a chunk does not end it", {good + "x"}, COM_ERR_TIMEOUT, ""},
        {"no ETX", {"abc"}, COM_ERR_TIMEOUT, ""},
    };
    for (const ReplyCase& c : cases) {
        bus.queueReply(c.chunks);
        const int result = exchange("S2");
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(result, c.error == COM_ERR_NONE ? 0 : -1) << c.name;
        if (c.error == COM_ERR_NONE) {
            EXPECT_EQ(text(), c.payload) << c.name;
        } else {
            EXPECT_EQ(answer, nullptr) << c.name;
        }
    }
}

TEST_F(SpiLink, FullReplyBufferIsAnOverrun) {
    const std::string just = framed(std::string(COM_BUF_SIZE - 6, 'x'));  // 63999 bytes stored
    ASSERT_EQ(just.size(), COM_BUF_SIZE - 1u);
    bus.queueReply({just});
    ASSERT_EQ(exchange("S2"), 0);
    EXPECT_EQ(text().size(), COM_BUF_SIZE - 6u);

    char* before = answer;
    const std::string exact = framed(std::string(COM_BUF_SIZE - 5, 'x'));  // ETX is the 64000th byte
    const std::string longer = framed(std::string(COM_BUF_SIZE + 500, 'x'));
    for (const std::string& reply : {exact, longer}) {
        bus.queueReply({reply.substr(0, 30000), reply.substr(30000)});
        EXPECT_EQ(exchange("S2"), -1);
        EXPECT_EQ(error, COM_ERR_OVERRUN);
        EXPECT_EQ(answer, before) << "the answer pointer is left as it was";
    }
}

TEST_F(SpiLink, TimeOutAfterThreeSecondsThenThePortIsOpenedAgain) {
    const auto opensBefore = bus.opens().size();
    const std::int64_t start = bus.nowMillis();
    EXPECT_EQ(exchange("S2", "07"), -1);  // nobody at 07
    EXPECT_EQ(error, COM_ERR_TIMEOUT);
    EXPECT_EQ(answer, nullptr);
    EXPECT_GE(bus.nowMillis() - start, 3000);
    EXPECT_LT(bus.nowMillis() - start, 3100);
    EXPECT_EQ(bus.opens().size(), opensBefore);

    instrument->push(WireReply::accepted());
    const unsigned closesBefore = bus.closes();
    ASSERT_EQ(exchange("S2"), 0);
    ASSERT_EQ(bus.opens().size(), opensBefore + 2);
    EXPECT_EQ(bus.opens()[opensBefore], kTx);
    EXPECT_EQ(bus.opens()[opensBefore + 1], "/dev/spistream0");
    EXPECT_EQ(bus.closes(), closesBefore + 2);

    instrument->push(WireReply::accepted());
    ASSERT_EQ(exchange("S2"), 0);
    EXPECT_EQ(bus.opens().size(), opensBefore + 2) << "a good exchange does not re-open";
}

TEST_F(SpiLink, ReplyThatCameWhileTheLinkWasHeldUpPastItsTimeOutIsRead) {
    WireReply reply = WireReply::data({"late"});
    reply.delayMs = 10;  // after the first, empty, wait
    instrument->push(reply);
    bus.holdUpNextIdleWait(COM_TIMEOUT_MS + 500);
    ASSERT_EQ(exchange("S2"), 0) << int(error);
    EXPECT_EQ(text(), "  00" + std::string(id, 2) + "F0\r\nlate\r\n");

    const std::int64_t start = bus.nowMillis();
    EXPECT_EQ(exchange("S2", "07"), -1) << "a silent instrument still times out";
    EXPECT_EQ(error, COM_ERR_TIMEOUT);
    EXPECT_LT(bus.nowMillis() - start, 3100);
}

TEST_F(SpiLink, ReplyWithGapsUnderTheTimeOutIsNotCutOff) {
    WireReply slow = WireReply::data({"0123456789", "0123456789"});
    slow.chunks = {5, 5, 5, 5, 5};
    slow.chunkGapMs = 2500;
    instrument->push(slow);
    const std::int64_t start = bus.nowMillis();
    ASSERT_EQ(exchange("f1P18"), 0) << int(error);
    EXPECT_GE(bus.nowMillis() - start, 5 * 2500);
}

TEST_F(SpiLink, InstructionTooLongIsRefusedAndNothingIsSent) {
    const std::string tooLong(118, 'x');
    instrument->setDefault(WireReply::accepted());
    ASSERT_EQ(exchange("S2"), 0);
    const std::string next = vextest::nextId(std::string(id, 2));
    EXPECT_EQ(exchange(tooLong), -1);
    EXPECT_EQ(error, COM_ERR_REFUSED);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(std::string(id, 2), next);
    EXPECT_EQ(bus.transfers().size(), 1u);

    ASSERT_EQ(exchange(std::string(117, 'x')), 0) << "the longest instruction that fits";
    EXPECT_EQ(std::string(id, 2), next) << "the refused request used no id";
    EXPECT_EQ(bus.transfers().back().size(), 127u);
}

TEST_F(SpiLink, ExchangeAfterCloseIsRefused) {
    Com_Close();
    Com_Close();  // a second close releases nothing
    EXPECT_EQ(exchange("S2"), -1);
    EXPECT_EQ(error, COM_ERR_REFUSED);
    EXPECT_EQ(answer, nullptr);
    EXPECT_TRUE(bus.transfers().empty());

    ASSERT_EQ(Com_ReInit(), 0);
    instrument->push(WireReply::accepted());
    EXPECT_EQ(exchange("S2"), 0) << "the link works again after a new init";
}

TEST_F(SpiLink, OnlySpiAndUartArePortTypes) {
    EXPECT_EQ(Com_Init('X'), -1);
    EXPECT_EQ(Com_Init(0), -1);
    instrument->push(WireReply::accepted());
    EXPECT_EQ(exchange("S2"), 0) << "a refused init keeps the link as it was";
}

TEST(SpiInit, ErrorCodesOfTheDevices) {
    FakeSpiBus bus;
    int error = 0;
    bus.failOpen("/dev/no-spidev");
    EXPECT_EQ(SPI_Init("/dev/no-spidev", &error), -1);
    EXPECT_EQ(error, 1);
    EXPECT_STREQ(SPI_GetTxDevice(), "/dev/no-spidev");

    SPI_SetRxDevice("/dev/no-stream");
    bus.failOpen("/dev/no-stream");
    error = 0;
    EXPECT_EQ(SPI_Init("/dev/ok-spidev", &error), -1);
    EXPECT_EQ(error, 2);
    EXPECT_EQ(bus.closes(), 1u) << "the transmit device is closed again";

    SPI_SetRxDevice(nullptr);
    EXPECT_STREQ(SPI_GetRxDevice(), "/dev/spistream0");
    EXPECT_EQ(SPI_Init(nullptr, &error), 0) << "null opens the current transmit path";
    EXPECT_EQ(bus.opens().back(), "/dev/spistream0");
    EXPECT_EQ(bus.opens()[bus.opens().size() - 2], "/dev/ok-spidev");
    SPI_Close();
}

}  // namespace
