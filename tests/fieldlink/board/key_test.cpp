#include "board/key.h"

#include "BoardFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Codes queued, each with the number of the scan (from 1) that queued it.
using Queued = std::vector<std::pair<int, std::uint16_t>>;

struct Keys : vextest::ExpanderFixture {
    int scans = 0;
    Queued queued;
    Keys() {
        Key_ClearTastLongMask(0xFFFF);
        Key_SetTastLongMask(KEY_1 | KEY_2);
        Key_Init();
        hold(0, 3);  // seen released once
        queued.clear();
        scans = 0;
    }
    // n scans, 40 ms apart, with these keys down.
    void hold(std::uint8_t keys, int n) {
        expander.setKeys(keys);
        for (int i = 0; i < n; ++i) {
            clock.advanceMs(40);
            Key_Scan();
            ++scans;
            while (Key_CheckTastBuff()) queued.emplace_back(scans, Key_ReadTastBuff());
        }
    }
};

TEST_F(Keys, ShortPressOfALongCapableKeyIsQueuedAtTheRelease) {
    hold(KEY_1, 5);  // 200 ms
    EXPECT_TRUE(queued.empty());
    hold(0, 5);
    EXPECT_EQ(queued, (Queued{{8, KEY_1}}));  // release recognised on its third sample
}

TEST_F(Keys, BothKeysHeldOneSecondQueueTheLongCodeOnceAndNothingAtTheRelease) {
    hold(KEY_1 | KEY_2, 25);  // 1 s
    hold(0, 5);
    // Recognised at scan 3, long code 16 scans (640 ms) later.
    EXPECT_EQ(queued, (Queued{{19, KEY_LONG | KEY_1 | KEY_2}}));
}

TEST_F(Keys, KeyWithoutALongFunctionIsQueuedAtThePress) {
    EXPECT_EQ(Key_ClearTastLongMask(KEY_2), KEY_1);
    hold(KEY_2, 30);
    hold(0, 5);
    EXPECT_EQ(queued, (Queued{{3, KEY_2}}));
}

// The countdown goes on over the two unstable release samples: a press of
// 16 scans sets the long flag before the release is recognised and reports
// nothing; from 17 scans on the long code comes on the first release scans.
TEST(KeyPressLength, ShortNothingOrLong) {
    const struct {
        int scans;
        Queued expected;
    } cases[] = {
        {3, {{6, KEY_1}}},
        {15, {{18, KEY_1}}},
        {16, {}},
        {17, {{19, KEY_LONG | KEY_1}}},
        {40, {{19, KEY_LONG | KEY_1}}},
    };
    for (const auto& c : cases) {
        struct Run : Keys {
            void TestBody() override {}
        } run;
        run.hold(KEY_1, c.scans);
        run.hold(0, 5);
        EXPECT_EQ(run.queued, c.expected) << c.scans;
    }
}

TEST_F(Keys, InvalidReadsNeverMakeACode) {
    const struct {
        const char* name;
        int override;
        int failures;
    } cases[] = {
        {"bit 2 low", 0x00, 0},
        {"bit 3 high", 0x0E, 0},
        {"all high", 0xFF, 0},
        {"read not acknowledged", -1, 1000},
    };
    testing::internal::CaptureStdout();
    for (const auto& c : cases) {
        queued.clear();
        expander.setGp0Override(c.override);
        expander.failReads(c.failures);
        hold(KEY_1, 40);
        hold(0, 40);
        EXPECT_TRUE(queued.empty()) << c.name;
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(Keys, AnInvalidSampleNeedsTwoValidOnesAfterIt) {
    EXPECT_EQ(Key_ClearTastLongMask(KEY_1 | KEY_2), 0);
    hold(KEY_1, 1);
    expander.setGp0Override(0x00);
    hold(KEY_1, 1);
    expander.setGp0Override(-1);
    hold(KEY_1, 2);
    EXPECT_TRUE(queued.empty());
    hold(KEY_1, 1);
    EXPECT_EQ(queued, (Queued{{5, KEY_1}}));
}

using KeysAtStartUp = vextest::ExpanderFixture;

TEST_F(KeysAtStartUp, KeyDownAtStartCountsOnlyAfterItWasSeenReleased) {
    Key_ClearTastLongMask(0xFFFF);
    Key_Init();
    expander.setKeys(KEY_1);
    for (int i = 0; i < 10; ++i) Key_Scan();
    EXPECT_FALSE(Key_CheckTastBuff());
    expander.setKeys(0);
    for (int i = 0; i < 3; ++i) Key_Scan();
    expander.setKeys(KEY_1);
    for (int i = 0; i < 3; ++i) Key_Scan();
    EXPECT_EQ(Key_ReadTastBuff(), KEY_1);
}

TEST(KeyRing, HoldsFourCodesInOrderAndDropsTheFifth) {
    Key_ClearTastBuf();
    EXPECT_FALSE(Key_CheckTastBuff());
    EXPECT_EQ(Key_ReadTastBuff(), 0);
    for (std::uint16_t code = 1; code <= 5; ++code) Key_WriteTastBuff(code);
    std::vector<std::uint16_t> read;
    while (Key_CheckTastBuff()) read.push_back(Key_ReadTastBuff());
    EXPECT_EQ(read, (std::vector<std::uint16_t>{1, 2, 3, 4}));
    for (std::uint16_t code = 6; code <= 9; ++code) {  // the indexes wrap
        Key_WriteTastBuff(code);
        EXPECT_EQ(Key_ReadTastBuff(), code);
    }
    Key_WriteTastBuff(10);
    Key_ClearTastBuf();
    EXPECT_EQ(Key_ReadTastBuff(), 0);
}

TEST(KeySettings, RepeatSpeedAndLongMask) {
    const struct {
        std::uint8_t n, speed;
    } speeds[] = {{0, 2}, {1, 1}, {5, 5}, {16, 16}, {17, 16}, {40, 16}};
    for (const auto& c : speeds) {
        Key_SetTastRepeatSpeed(c.n);
        EXPECT_EQ(Key_GetTastRepeatSpeed(), c.speed) << int(c.n);
    }
    Key_ClearTastLongMask(0xFFFF);
    Key_SetTastLongMask(KEY_1);
    Key_SetTastLongMask(KEY_2);
    EXPECT_EQ(Key_ClearTastLongMask(KEY_1), KEY_2);
    EXPECT_EQ(Key_ClearTastLongMask(KEY_2), 0);
}

}  // namespace
