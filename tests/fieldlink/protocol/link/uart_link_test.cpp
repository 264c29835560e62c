// The exchange over a real termios port: a pseudo-terminal whose other side
// is the instrument emulator.
#include "com.h"
#include "uart.h"

#include "InstrumentEmulator.h"
#include "TempDir.h"
#include "WireCodec.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace {

using vextest::InstrumentEmulator;
using vextest::WireReply;

constexpr int kTimeoutMs = 300;

struct UartLink : ::testing::Test {
    InstrumentEmulator emulator;
    std::shared_ptr<vextest::ScriptedResponder> instrument = emulator.script("00");
    char* answer = nullptr;
    char id[3] = {0, 0, 0};
    uint8_t error = 99;

    UartLink() { Com_SetTimeout(kTimeoutMs); }
    ~UartLink() override {
        Com_Close();
        Uart_Close();
        Com_SetTimeout(COM_TIMEOUT_MS);
    }
    void open(const std::string& path) {
        ASSERT_EQ(Com_Init('U'), 0);
        int e = 0;
        ASSERT_EQ(Uart_Init(path.c_str(), B921600, &e), 0) << e;
    }
    int exchange(const std::string& instruction, const std::string& address = "00") {
        return Com_Tranceive(address.c_str(), instruction.c_str(), &answer, id, &error);
    }
    std::string sentId() const { return std::string(id, 2); }
};

TEST_F(UartLink, GoodExchange) {
    open(emulator.devicePath());
    instrument->push(WireReply::data({"S;12.5;mbar", "E;0"}, "k10"));
    ASSERT_EQ(exchange("f9P19"), 0) << int(error);
    EXPECT_EQ(std::string(answer), "  00" + sentId() + "F0k10\r\nS;12.5;mbar\r\nE;0\r\n");
    ASSERT_EQ(emulator.requests().size(), 1u);
    EXPECT_EQ(emulator.requests()[0].instruction, "f9P19");
    EXPECT_EQ(emulator.requests()[0].id, sentId());
    EXPECT_EQ(emulator.rejectedFrames(), 0u);
}

TEST_F(UartLink, InstructionWithCarriageReturnTravelsUnchanged) {
    open(emulator.devicePath());
    ASSERT_EQ(exchange("I+\r"), 0) << int(error);
    EXPECT_EQ(emulator.requests().at(0).instruction, "I+\r");
}

TEST_F(UartLink, TimeOutThenTheNextExchangeOpensThePortAgain) {
    // The port is opened through a link; after the time-out it points at another
    // instrument, which only a re-opened port reaches.
    vextest::TempDir dir;
    const std::string path = dir.file("tty");
    ASSERT_EQ(symlink(emulator.devicePath().c_str(), path.c_str()), 0);
    open(path);

    instrument->push(WireReply::withFault(WireReply::Fault::Silence));
    EXPECT_EQ(exchange("S2"), -1);
    EXPECT_EQ(error, COM_ERR_TIMEOUT);
    EXPECT_EQ(answer, nullptr);
    const std::string timedOut = sentId();

    InstrumentEmulator second;
    second.script("00");
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(symlink(second.devicePath().c_str(), path.c_str()), 0);
    ASSERT_EQ(exchange("S2"), 0) << int(error);
    EXPECT_EQ(sentId(), vextest::nextId(timedOut));
    EXPECT_EQ(emulator.requests().size(), 1u);
    ASSERT_EQ(second.requests().size(), 1u);
    EXPECT_EQ(second.requests()[0].id, sentId());
    Uart_Close();  // before the second emulator goes
}

TEST_F(UartLink, WrongOrLowerCaseCrcIsACrcError) {
    open(emulator.devicePath());
    for (WireReply::Fault fault : {WireReply::Fault::BadCrc, WireReply::Fault::LowerCaseCrc}) {
        WireReply reply;
        reply.fault = fault;
        // A fixed payload whose CRC holds a letter, so that the case matters.
        for (char c = 'a'; c <= 'z'; ++c) {
            reply.payload = std::string("  00A0F0\r\nvalue ") + c + "\r\n";
            if (vextest::hex4(vextest::crcKermit(*reply.payload)).find_first_of("ABCDEF") != std::string::npos) break;
        }
        instrument->push(reply);
        EXPECT_EQ(exchange("f1P18"), -1);
        EXPECT_EQ(error, COM_ERR_CRC);
        EXPECT_EQ(answer, nullptr);
    }
    ASSERT_EQ(exchange("f1P18"), 0) << "the port works after the errors";
}

TEST_F(UartLink, OverLongReplyIsAnOverrunAndTheLinkRecovers) {
    open(emulator.devicePath());
    instrument->push(WireReply::withFault(WireReply::Fault::OverLong));
    EXPECT_EQ(exchange("y000001P04"), -1);
    EXPECT_EQ(error, COM_ERR_OVERRUN);
    ASSERT_TRUE(emulator.waitHandled(1));
    instrument->push(WireReply::data({"after"}));
    ASSERT_EQ(exchange("S2"), 0) << int(error);
    EXPECT_NE(std::string(answer).find("after"), std::string::npos);
}

TEST_F(UartLink, ChunkedReplyWithGapsIsCollected) {
    open(emulator.devicePath());
    WireReply reply = WireReply::data({"0123456789", "abcdefghij"});
    reply.chunks = {3, 7, 11, 2};
    reply.chunkGapMs = kTimeoutMs / 3;  // four gaps: longer than the time-out in all
    instrument->push(reply);
    ASSERT_EQ(exchange("f1P18"), 0) << int(error);
    EXPECT_EQ(std::string(answer), "  00" + sentId() + "F0\r\n0123456789\r\nabcdefghij\r\n");
}

TEST_F(UartLink, ReplyFromAnotherAddressOrExchangePassesTheLink) {
    // The link checks only the CRC; address and id are the protocol's to check.
    open(emulator.devicePath());
    instrument->push(WireReply::withFault(WireReply::Fault::WrongAddress));
    ASSERT_EQ(exchange("S2"), 0);
    EXPECT_EQ(std::string(answer).substr(2, 2), "99");
    instrument->push(WireReply::withFault(WireReply::Fault::WrongId));
    ASSERT_EQ(exchange("S2"), 0);
    EXPECT_EQ(std::string(answer).substr(4, 2), vextest::nextId(sentId()));
}

TEST_F(UartLink, EmulatorRejectsARequestWithAWrongCrc) {
    open(emulator.devicePath());
    std::string bad = vextest::encodeRequest("00", "A0", "S2");
    bad[bad.size() - 1] = bad[bad.size() - 1] == '0' ? '1' : '0';
    for (char c : bad) Uart_Write(reinterpret_cast<const uint8_t*>(&c));
    ASSERT_TRUE(emulator.waitHandled(1));
    EXPECT_EQ(emulator.rejectedFrames(), 1u);
    EXPECT_TRUE(emulator.requests().empty());
    EXPECT_TRUE(emulator.sentBytes().empty());
}

TEST(UartInit, PathThatDoesNotOpen) {
    int error = 0;
    EXPECT_EQ(Uart_Init("/nonexistent/tty", B921600, &error), -1);
    EXPECT_EQ(error, 2);
    EXPECT_STREQ(Uart_GetDevice(), "/nonexistent/tty");
    Uart_Close();  // nothing open: nothing to restore
}

}  // namespace
