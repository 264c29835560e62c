// The reply check: header fields in order, flags, block numbers, data lines.
#include "VexoraV7.h"

#include "FakeComPort.h"
#include "FakeProtocolServices.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace ZELMARK::Fieldlink;
using TALVERON::JSON::JSONObject;
using vextest::WireReply;

struct Replies : ::testing::Test {
    vextest::LogCapture log;
    vextest::FakeProtocolServices services;
    vextest::FakeComPort port;
    JSONObject master{R"({"DATA":{"G":[{}]}})"};
    VexoraV7 v7{&port, &master};
    TALVERON::Telegram result{JsonForm::strDataInstrSetValRaw};

    Replies() {
        port.setNextId("05");
        v7.stMailBox.ptgResult = &result;
    }
    ~Replies() override { v7.stMailBox.ptgResult = nullptr; }

    // One exchange at `address` whose reply payload is `payload` (the two
    // leading characters included), checked as a reply to `instr`.
    void check(std::uint32_t instr, const std::string& payload, const std::string& address = "01") {
        WireReply reply;
        reply.payload = payload;
        port.pushReply(reply);
        ASSERT_TRUE(port.bSendReceive(address, "x"));
        port.setNextId("05");
        VexoraV7::MailBox& mb = v7.stMailBox;
        mb.strG = address;
        mb.u32Status = 0;
        mb.strAnswer = port.pchGetAnswer();
        v7.u32InstrNr = instr;
        v7.vResponseDecode();
    }
    std::uint32_t status() const { return v7.stMailBox.u32Status; }
    bool success() const { return v7.stMailBox.bSuccess; }
};

TEST_F(Replies, HeaderChecksInOrder) {
    const struct {
        const char* name;
        std::string payload;
        std::uint32_t status;
        bool success;
        unsigned reconnects;
    } cases[] = {
        {"accepted, no data line", "  0105F0\r\n", 0x8000000, true, 0},
        {"another address", "  0205F0\r\n", 0x40000000, false, 1},
        {"another exchange", "  0106F0\r\n", 0x20000000, false, 1},
        {"not F0", "  0105F1\r\n", 0x10000000, false, 0},
        {"empty", "", 0x40000000, false, 1},
        {"cut in the address", "  0", 0x40000000, false, 1},
        {"cut in the id", "  0105", 0x10000000, false, 0},
        {"wrong address wins over the rest", "  02xxF1", 0x40000000, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned before = port.reconnects();
        check(VexoraV7::INST_STOP, c.payload);
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(success(), c.success);
        EXPECT_EQ(port.reconnects() - before, c.reconnects);
    }
    EXPECT_TRUE(log.contains("VexoraV7: Decode Error 1073741824!"));
    EXPECT_TRUE(log.contains("VexoraV7: Decode Error 536870912!"));
    EXPECT_TRUE(log.contains("VexoraV7: Decode Error 268435456!"));
    EXPECT_TRUE(log.contains("VexoraV7: Empty answer!"));
}

TEST_F(Replies, FlagValues) {
    const struct {
        const char* tail;
        std::uint32_t instr;
        std::uint32_t status;
        bool success;
    } cases[] = {
        {"", VexoraV7::INST_STATUS, 0, true},
        {"k0", VexoraV7::INST_STATUS, 0, true},
        {"k1", VexoraV7::INST_STATUS, 0x4e0000, true},
        {"k2", VexoraV7::INST_STATUS, 0x10000, true},
        {"k4", VexoraV7::INST_STATUS, 0x300000, true},
        {"k8", VexoraV7::INST_STATUS, 0x10000, true},
        {"k10", VexoraV7::INST_STATUS, 0x10000, true},
        {"k65537", VexoraV7::INST_STATUS, 0x4e0000, true},  // low 16 bits
        {"k 7x", VexoraV7::INST_STATUS, 0x4e0000 | 0x300000 | 0x10000, true},
        {"k5", VexoraV7::INST_MEAS, 0x4e0000 | 0x300000 | 0x8, false},  // measured values discarded
        {"k4", VexoraV7::INST_MEAS, 0x300000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tail) + " instr " + std::to_string(c.instr));
        check(c.instr, std::string("  0105F0") + c.tail + "\r\nHEAD\r\n1.0;2\r\n");
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(success(), c.success);
    }
    EXPECT_TRUE(log.contains("VexoraV7: Configchange sensor, discard measure!"));
}

TEST_F(Replies, MalformedRepliesAreDecodeErrors) {
    const struct {
        const char* name;
        std::uint32_t instr;
        std::string payload;
    } cases[] = {
        {"no CR", VexoraV7::INST_STATUS, "  0105F0k5"},
        {"no CR after the data", VexoraV7::INST_MEMREAD, "  0105F0k0B000001"},
        {"flags without digits", VexoraV7::INST_STATUS, "  0105F0k\r\n"},
        {"flags out of range", VexoraV7::INST_STATUS, "  0105F0k99999999999999999999\r\n"},
        {"header shorter than the block field", VexoraV7::INST_MEMREAD, "  0105F0k12\r\n"},
        {"block field without B", VexoraV7::INST_MEMREAD, "  0105F0k0000000000\r\n"},
        {"block number without digits", VexoraV7::INST_MEMREAD, "  0105F0k0xxxxxxB\r\n"},
        {"no flags, no block", VexoraV7::INST_MEMSTART, "  0105F0\r\n"},
        {"longer than the line positions", VexoraV7::INST_STATUS, "  0105F0\r\n" + std::string(70000, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.mark();
        check(c.instr, c.payload);
        EXPECT_FALSE(success());
        EXPECT_TRUE(log.contains("JV_Client::ResponseDecode failed"));
    }
}

TEST_F(Replies, RepeatedBlockNumbers) {
    const struct {
        const char* address;
        int last;
        const char* block;
        std::uint32_t status;
        bool success;
    } cases[] = {
        {"01", 3, "000003", 0x4000000, false},
        {"01", 3, "000004", 0x8000000, true},
        {"89", 3, "3", 0x4000000, false},
        {"90", 3, "000003", 0x8000000, true},
        {"95", 3, "000003", 0x8000000, true},
        {"01", -1, "-1", 0x4000000, false},
        {"01", -1, "000000", 0x8000000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " B" + c.block);
        v7.iLastBlock = c.last;
        for (std::uint32_t instr : {5u, 6u, 7u}) {
            std::string number = c.block;
            number.resize(6, ' ');  // the field is seven characters: "B" and six
            check(instr, std::string("  ") + c.address + "05F0k0B" + number + "\r\n", c.address);
            EXPECT_EQ(status(), c.status) << instr;
            EXPECT_EQ(success(), c.success) << instr;
        }
    }
    // Other instructions have no block number.
    v7.iLastBlock = 0;
    check(VexoraV7::INST_STOP, "  0105F0k0B000000\r\n");
    EXPECT_EQ(status(), 0x8000000u);
}

TEST_F(Replies, HeadlinesOfMeasuredValuesConnectorsAndChannels) {
    for (std::uint32_t instr : {3u, 16u, 19u}) {
        SCOPED_TRACE(instr);
        log.mark();
        const std::string data = instr == 19u ? "M\\0.0" : "DATA";  // a line the channel decoder takes
        check(instr, "  0105F0\r\nHEAD\r\n" + data + "\r\n");
        EXPECT_TRUE(success());
        EXPECT_TRUE(log.contains("VexoraV7: Del Headline: HEAD"));
        const VexoraV7::MailBox& mb = v7.stMailBox;
        EXPECT_EQ(mb.strAnswer.substr(mb.uwLineStart, mb.uwLineEnd - mb.uwLineStart), data);

        check(instr, "  0105F0\r\nHEAD\r\n");
        EXPECT_EQ(status(), 0x8000000u) << "a headline alone is no data";
    }
    check(VexoraV7::INST_STATUS, "  0105F0\r\nHEAD\r\n");
    EXPECT_EQ(status(), 0u) << "other replies keep their first line";
}

TEST_F(Replies, RefusalLines) {
    const struct {
        std::uint32_t instr;
        const char* lines;
        bool success;
    } cases[] = {
        {0, "E1\r\n", false},  {1, "E\r\n", false},   {1, "OK\r\n", true},  {1, "OK\r\nE2\r\n", false},
        {24, "E1\r\n", false}, {25, "E1\r\n", false}, {27, "E\r\n", false}, {29, "E\r\n", false},
        {32, "E\r\n", false},  {41, "E\r\n", false},  {33, "E\r\n", true},  {2, "E\r\n", true},
        {0, "\r\n", true},  // an empty line is no refusal
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.instr) + " " + c.lines);
        check(c.instr, std::string("  0105F0\r\n") + c.lines);
        EXPECT_EQ(success(), c.success);
        EXPECT_EQ(status(), 0u);
    }
}

TEST_F(Replies, LinesAreWalkedOnTheWholeReply) {
    // The answer is cut to each line in turn; the line positions stay those of the whole reply.
    check(VexoraV7::INST_START, "  0105F0\r\nAB\r\nCDE\r\nF");
    EXPECT_TRUE(success());
    const VexoraV7::MailBox& mb = v7.stMailBox;
    EXPECT_EQ(mb.strAnswer, "F");
    EXPECT_EQ(mb.uwLineStart, 17);
    EXPECT_EQ(mb.uwLineEnd, 18) << "a last line without CR ends with the reply";

    check(VexoraV7::INST_PROGG1, "  0105F0\r\nAB\r\nCDE\r");
    EXPECT_TRUE(success());
    EXPECT_EQ(mb.strAnswer, "0105F0\r\nAB\r\nCDE\r") << "without its two leading characters";
    EXPECT_EQ(mb.strAnswer.substr(mb.uwLineStart, mb.uwLineEnd - mb.uwLineStart), "CDE");

    check(VexoraV7::INST_STATUS, "  0105F0\r");
    EXPECT_EQ(status(), 0x8000000u) << "a header CR without LF";
}

TEST_F(Replies, InterruptStopsDecodingAboveInstructionTwo) {
    v7.vInterrupt();
    check(VexoraV7::INST_MEAS, "  0105F0\r\nHEAD\r\nDATA\r\n");
    EXPECT_FALSE(success());
    EXPECT_TRUE(log.contains("VexoraV7: ResponseDecode interrupted!"));
    for (std::uint32_t instr : {0u, 1u, 2u}) {
        check(instr, "  0105F0\r\nDATA\r\n");
        EXPECT_TRUE(success()) << instr;
    }
    v7.vClearInterrupt();
}

TEST_F(Replies, SensorMenuLinesGoToTheConnectorsMenu) {
    v7.stMailBox.u8M_ = 4;
    check(VexoraV7::INST_DIGICONF, "  0105F0\r\nM3\r\n");
    EXPECT_TRUE(success());
    ASSERT_EQ(v7.mapSensorMenu.count(4), 1u);
    check(VexoraV7::INST_DIGIVAR, "  0105F0\r\na=12.5\r\n");
    EXPECT_TRUE(success());
    EXPECT_EQ(v7.mapSensorMenu.size(), 1u);
}

TEST_F(Replies, PortErrors) {
    const std::pair<ComPort::COMPORTERRORS, std::uint32_t> cases[] = {
        {ComPort::ERR_TIMEOUT, 0x1000000},
        {ComPort::ERR_CRC, 0x800000},
        {ComPort::ERR_BUFFER, 0x800000},
        {ComPort::ERR_REFUSED, 0x800000},
    };
    for (const auto& [code, bit] : cases) {
        v7.stMailBox.u32Status = 0;
        v7.vErrorHandling(code);
        EXPECT_EQ(status(), bit) << int(code);
    }
    EXPECT_EQ(port.reconnects(), 0u);
}

}  // namespace
