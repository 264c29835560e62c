#include "board/key.h"
#include "board/led.h"

#include "BoardFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using KeyThreads = vextest::ExpanderFixture;

// The key thread scans and queues, the monitor thread takes the codes out
// and the bus thread switches LEDs, all on one expander.
TEST_F(KeyThreads, ScanQueueAndLedWritesRunSideBySide) {
    constexpr int kPresses = 20;
    Key_ClearTastLongMask(0xFFFF);
    Key_Init();
    std::atomic<bool> stop{false};

    std::thread keyThread([&] {
        for (int i = 0; i < kPresses; ++i) {
            while (Key_CheckTastBuff() && !stop) std::this_thread::yield();
            expander.setKeys(0);
            for (int n = 0; n < 3; ++n) Key_Scan();
            expander.setKeys(KEY_1);
            for (int n = 0; n < 3; ++n) Key_Scan();
        }
    });
    std::thread busThread([&] {
        for (int i = 0; i < 200; ++i) {
            LED_Set(LED_START);
            LED_Clr(LED_START);
        }
    });
    std::vector<std::uint16_t> codes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (codes.size() < kPresses && std::chrono::steady_clock::now() < deadline) {
        if (Key_CheckTastBuff()) {
            codes.push_back(Key_ReadTastBuff());
        } else {
            std::this_thread::yield();
        }
    }
    stop = true;
    keyThread.join();
    busThread.join();
    EXPECT_EQ(codes, std::vector<std::uint16_t>(kPresses, KEY_1));
    EXPECT_EQ(expander.gp1Latch() & LED_START, LED_START);
}

}  // namespace
