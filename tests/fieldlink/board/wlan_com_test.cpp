#include "board/timer.h"
#include "board/wlan_com.h"
#include "board/wlan_uart.h"
#include "link/uart.h"

#include "WlanFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using WlanCom = vextest::WlanFixture;

std::vector<std::string> readAll() {
    std::vector<std::string> lines;
    char buf[WLAN_COM_LINE_SIZE];
    int n;
    while ((n = WLAN_Com_ReadLine(buf, sizeof buf - 1)) >= 0) lines.emplace_back(buf, static_cast<std::size_t>(n));
    return lines;
}

TEST_F(WlanCom, UartOpensRawAt115200AndPutsTheSettingsBack) {
    const speed_t before = console.boxSpeed();
    ASSERT_FALSE(console.boxRaw());
    ASSERT_EQ(WLAN_Uart_Init(), 0);
    EXPECT_EQ(console.boxSpeed(), static_cast<speed_t>(B115200));
    EXPECT_TRUE(console.boxRaw());
    EXPECT_EQ(WLAN_Uart_ReInit(), 0);
    EXPECT_TRUE(console.boxRaw());
    WLAN_Uart_Close();
    EXPECT_EQ(console.boxSpeed(), before);
    EXPECT_FALSE(console.boxRaw());
}

// The console port is a setting of its own; the instrument link's port
// keeps its path.
TEST_F(WlanCom, UartDeviceIsItsOwnSettingAndAMissingOneFails) {
    WLAN_Uart_SetDevice(nullptr);
    EXPECT_STREQ(WLAN_Uart_GetDevice(), "/dev/ttymxc4");
    WLAN_Uart_SetDevice("/nonexistent/ttyWLAN");
    EXPECT_STREQ(Uart_GetDevice(), "/dev/ttymxc1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(WLAN_Uart_Init(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("wlan uart init: Unable to open port"), std::string::npos);
    uint8_t byte = 0;
    EXPECT_EQ(WLAN_Uart_Read(&byte), -1);
}

TEST_F(WlanCom, SendWritesTheTextAndTheRingTakesOneLinePerTick) {
    ASSERT_EQ(WLAN_Uart_Init(), 0);
    ASSERT_EQ(WLAN_Com_Init(), 0);
    WLAN_Com_Send("uci commit\r");
    console.sync();
    EXPECT_EQ(console.commands(), std::vector<std::string>{"uci commit"});

    console.emit("first\r\nsecond\n\r\nthi");
    EXPECT_EQ(WLAN_Com_CheckForNewLines(), -1);
    tick();
    EXPECT_EQ(WLAN_Com_CheckForNewLines(), 1);
    EXPECT_EQ(readAll(), std::vector<std::string>{"first"});
    tick(5);
    EXPECT_EQ(readAll(), (std::vector<std::string>{"second", ""}));  // the unfinished line waits
    console.emit("rd\r\n");
    tick();
    EXPECT_EQ(readAll(), std::vector<std::string>{"third"});
}

TEST_F(WlanCom, ReadLineCopiesAtMostMaxWithoutTerminatorAndRefusesBadArguments) {
    ASSERT_EQ(WLAN_Uart_Init(), 0);
    ASSERT_EQ(WLAN_Com_Init(), 0);
    console.emit("abcdef\r\nnext\r\n");
    tick(2);
    char buf[8];
    EXPECT_EQ(WLAN_Com_ReadLine(nullptr, 5), -1);
    EXPECT_EQ(WLAN_Com_ReadLine(buf, 0), -1);
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(WLAN_Com_ReadLine(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 4), "abcx");
    WLAN_Com_ClearLines();
    EXPECT_EQ(WLAN_Com_CheckForNewLines(), -1);
    EXPECT_EQ(WLAN_Com_ReadLine(buf, 3), -1);
}

// 300 characters: the 8-bit position wraps, the last 44 overwrite the
// beginning of the slot, and the line ends there.
TEST_F(WlanCom, ALineLongerThan255WrapsWithinItsSlot) {
    ASSERT_EQ(WLAN_Uart_Init(), 0);
    ASSERT_EQ(WLAN_Com_Init(), 0);
    console.emit(std::string(256, 'a') + std::string(44, 'b') + "\r\nshort\r\n");
    tick(2);
    EXPECT_EQ(readAll(), (std::vector<std::string>{std::string(44, 'b'), "short"}));
}

// With 49 lines unread nothing more is taken from the device; the 50th
// line comes once there is room.
TEST_F(WlanCom, AFullRingLeavesTheDeviceAlone) {
    ASSERT_EQ(WLAN_Uart_Init(), 0);
    ASSERT_EQ(WLAN_Com_Init(), 0);
    std::string burst;
    std::vector<std::string> first49;
    for (int i = 0; i < 50; ++i) {
        burst += "L" + std::to_string(i) + "\r\n";
        if (i < 49) first49.push_back("L" + std::to_string(i));
    }
    console.emit(burst);
    tick(60);
    EXPECT_EQ(readAll(), first49);
    tick();
    EXPECT_EQ(readAll(), std::vector<std::string>{"L49"});
}

TEST_F(WlanCom, TranceiveOutcomes) {
    ASSERT_EQ(WLAN_Uart_Init(), 0);
    ASSERT_EQ(WLAN_Com_Init(), 0);
    console.answerFrame("GOOD", "<S 1 2>");
    console.answerFrame("BAD", "<E 7>");
    console.answerFrame("FULL", std::string(130, 'x'));
    const struct {
        const char* cmd;
        int longWait;
        int result;
        int error;
        const char* reply;  // null: none
        long long minMs, maxMs;
    } cases[] = {
        {"GOOD", 0, 0, 0, "<S 1 2>", 0, 100},
        {"BAD", 0, -1, 2, nullptr, 0, 100},
        {"FULL", 0, -1, 3, nullptr, 0, 100},
        {"SILENT", 0, -1, 1, nullptr, 1000, 1100},
        {"SILENT", 1, -1, 1, nullptr, 10000, 10100},
        {"GOOD", 0, 0, 0, "<S 1 2>", 0, 100},  // after a failure the device is opened anew
    };
    for (const auto& c : cases) {
        char* reply = reinterpret_cast<char*>(1);
        uint8_t error = 99;
        const long long start = clock.nowNs();
        EXPECT_EQ(WLAN_Com_Tranceive(c.cmd, &reply, &error, c.longWait), c.result) << c.cmd;
        const long long tookMs = (clock.nowNs() - start) / 1000000;
        EXPECT_EQ(error, c.error) << c.cmd;
        if (c.reply) {
            ASSERT_NE(reply, nullptr);
            EXPECT_STREQ(reply, c.reply);
        } else {
            EXPECT_EQ(reply, nullptr) << c.cmd;
        }
        EXPECT_GE(tookMs, c.minMs) << c.cmd;
        EXPECT_LE(tookMs, c.maxMs) << c.cmd;
        WLAN_Uart_ReInit();  // drop what a refused reply left behind
    }
    EXPECT_EQ(console.frames(), (std::vector<std::string>{"GOOD", "BAD", "FULL", "SILENT", "SILENT", "GOOD"}));
}

// While a stop is requested a silent reply wait ends at once as a time-out.
TEST_F(WlanCom, AStopRequestEndsTheReplyWaitAsATimeOut) {
    struct ClearStop {
        ~ClearStop() { Timer_ClearStop(); }
    } clear;
    ASSERT_EQ(WLAN_Uart_Init(), 0);
    ASSERT_EQ(WLAN_Com_Init(), 0);
    Timer_RequestStop();
    char* reply = nullptr;
    uint8_t error = 0;
    const long long start = clock.nowNs();
    EXPECT_EQ(WLAN_Com_Tranceive("SILENT", &reply, &error, 1), -1);
    EXPECT_EQ(error, 1);
    EXPECT_LT((clock.nowNs() - start) / 1000000, 100);
}

}  // namespace
