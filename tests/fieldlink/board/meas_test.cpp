#include "board/meas.h"

#include "board/adc_MCP3421.h"
#include "board/eventtimer.h"
#include "board/i2c.h"

#include "FakeBoardClock.h"
#include "FakeGpioSysfs.h"
#include "FakeI2cBus.h"
#include "FakeMcp3421.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Meas : ::testing::Test {
    vextest::FakeBoardClock clock;
    vextest::FakeI2cBus bus;
    vextest::FakeGpioSysfs sysfs{17, 19, 20};
    vextest::FakeMcp3421 adc{sysfs.root()};
    Meas() {
        bus.attach(ADC_ADDRESS, adc);
        I2C_Init(1);
        I2C_BusActivSet(1);
        const std::uint32_t codes[8] = {1000, 0x10000, 100000, 0, 32768, 110000, 0x1FF00, 500};
        for (int input = 0; input < 8; ++input) adc.setCode(input, codes[input]);
    }
    ~Meas() override { I2C_BusActivSet(0); }
    // One conversion of a channel as the cycle makes it.
    MeasDataType convert(std::uint8_t channel) {
        ADCSetting(channel);
        ADCStartMeas();
        ADCReadMeas();
        ADCValueRawSet(channel);
        MeasValueScale(channel);
        return MeasData[channel];
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) MeasStateMachine();
    }
    void goodRound() {
        testing::internal::CaptureStdout();
        ASSERT_EQ(MeasInit(), 0);
        steps(18);
        ASSERT_EQ(testing::internal::GetCapturedStdout(), "");
    }
};

std::string output(const std::function<void()>& call) {
    testing::internal::CaptureStdout();
    call();
    return testing::internal::GetCapturedStdout();
}

TEST(MeasTable, RangeData) {
    const RangeDataType expected[9] = {{0, 0, 2048}, {0, 1, 801}, {1, 2, 296}, {0, 3, 2048}, {0, 4, 2000},
                                       {1, 5, 296},  {1, 6, 296}, {0, 7, 65536}, {1, 7, 65536}};
    ASSERT_EQ(MeasRangeDataSizeGet(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(RangeData[i].u8Gain, expected[i].u8Gain) << i;
        EXPECT_EQ(RangeData[i].u8Input, expected[i].u8Input) << i;
        EXPECT_EQ(RangeData[i].s32Scale, expected[i].s32Scale) << i;
    }
}

TEST_F(Meas, ScaledValuesAndSensorBreaks) {
    const struct {
        std::uint8_t channel;
        std::uint32_t code;
        bool valid;
        std::int32_t value;
    } cases[] = {
        {1, 65536, true, 801},    // 8.01 V
        {1, 1, true, 0},
        {0, 16, true, 1},         // 0.5 rounds up
        {0, 15, true, 0},
        {5, 110000, true, 497},
        {6, 0x1FF00, true, 591},  // one count below the break
        {6, 0x1FF01, false, 591}, // invalid, old value kept
        {2, 0xFFFFF0, false, 0},  // negative reading
        {2, 100000, true, 452},
    };
    for (const auto& c : cases) {
        adc.setCode(RangeData[c.channel].u8Input, c.code);
        const MeasDataType record = convert(c.channel);
        EXPECT_EQ((record.u8Status & MEAS_INVALID) == 0, c.valid) << c.code;
        EXPECT_EQ(record.s32Value, c.value) << c.code;
    }
}

// The references are measured (and subtracted from the working value) but
// do not reach the scaled results.
TEST_F(Meas, FullRoundSelectsInputsAndGainsAndScalesChannelsZeroToSix) {
    EXPECT_EQ(EventTimer_Register(MeasStateMachine, 10), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(MeasInit(), 0);
    EXPECT_EQ(sysfs.bytes("gpio17/direction"), std::string("out\0", 4));
    EXPECT_EQ(sysfs.bytes("gpio20/direction"), std::string("out\0", 4));
    for (int tick = 0; tick < 181; ++tick) {  // the first check ticks at once
        EventTimer_CheckTimers();
        clock.advanceMs(100);
    }
    EventTimer_Clear(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    const auto conversions = adc.conversions();
    ASSERT_EQ(conversions.size(), 9u);
    const int gains[9] = {0, 0, 1, 0, 0, 1, 1, 0, 1};
    for (int ch = 0; ch < 9; ++ch) {
        EXPECT_EQ(conversions[ch].input, RangeData[ch].u8Input) << ch;
        EXPECT_EQ(conversions[ch].gain, gains[ch]) << ch;
    }
    EXPECT_EQ(adc.configWrites()[2], 0x8D);  // start, 18 bits, gain x2
    const std::int32_t values[7] = {31, 801, 452, 0, 1000, 497, 591};
    for (int ch = 0; ch < 7; ++ch) {
        EXPECT_EQ(MeasData[ch].u8Status & MEAS_INVALID, 0) << ch;
        EXPECT_EQ(MeasData[ch].s32Value, values[ch]) << ch;
    }
    EXPECT_NE(MeasData[7].u8Status & MEAS_INVALID, 0);
    EXPECT_NE(MeasData[8].u8Status & MEAS_INVALID, 0);
    std::int32_t reference = 0;
    ASSERT_EQ(ADCValueRawGet(8, &reference), 0);
    EXPECT_EQ(reference, 500);
}

TEST_F(Meas, ReadTimeOutMarksTheChannelInvalidAndKeepsItsValue) {
    goodRound();
    steps(4);  // channels 0 and 1 again
    adc.setNeverReady(true);
    testing::internal::CaptureStdout();
    const auto before = clock.nowNs();
    steps(2);  // channel 2
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: adc read timout!\nERROR: adc read!\n");
    EXPECT_GE(clock.nowNs() - before, 100000000);
    EXPECT_NE(MeasData[2].u8Status & MEAS_INVALID, 0);
    EXPECT_EQ(MeasData[2].s32Value, 452);
    adc.setNeverReady(false);
    steps(18);
    EXPECT_EQ(MeasData[2].u8Status & MEAS_INVALID, 0);
}

TEST_F(Meas, FailedReadIsReportedAndMarksTheChannelInvalid) {
    goodRound();
    adc.failReads(1);
    steps(1);
    const std::string text = output([this] { steps(1); });
    EXPECT_EQ(text, "ERROR: i2c byte_read() failed!!!\nERROR: adc read value!\nERROR: adc read!\n");
    EXPECT_NE(MeasData[0].u8Status & MEAS_INVALID, 0);
    EXPECT_EQ(MeasData[0].s32Value, 31);
}

// A channel whose multiplexer setting failed was measured on an unknown
// input: ADCSetting fails and that channel's reading is marked invalid.
TEST_F(Meas, MultiplexerFailureFailsTheSettingAndInvalidatesThatReading) {
    goodRound();
    steps(3);  // channel 0, start of channel 1
    sysfs.remove(19);
    EXPECT_EQ(output([this] { steps(1); }),
              "ERROR opening GPIO value for 19\nERROR: adc mpx B!\nERROR: adc setting mpx!\nERROR: adc setting!\n");
    sysfs.add(19);
    adc.setCode(2, 120000);
    steps(2);  // channel 2 on whatever input the lines left
    EXPECT_NE(MeasData[2].u8Status & MEAS_INVALID, 0);
    EXPECT_EQ(MeasData[2].s32Value, 452);
    steps(2);  // channel 3 set properly again
    EXPECT_EQ(MeasData[3].u8Status & MEAS_INVALID, 0);
    steps(16);  // channels 4 to 8, 0, 1 and 2
    EXPECT_EQ(MeasData[2].u8Status & MEAS_INVALID, 0);
    EXPECT_EQ(MeasData[2].s32Value, 542);

    sysfs.remove(17);
    EXPECT_EQ(output([] { EXPECT_EQ(ADCSetting(1), -1); }),
              "ERROR opening GPIO value for 17\nERROR: adc mpx A!\nERROR: adc setting mpx!\n");
    sysfs.add(17);
    sysfs.remove(20);
    EXPECT_EQ(output([] { EXPECT_EQ(ADCMultiplex(4), -1); }), "ERROR opening GPIO value for 20\nERROR: adc mpx C!\n");
}

TEST_F(Meas, MultiplexerBitsOnTheThreeLines) {
    for (int input = 0; input < 8; ++input) {
        ASSERT_EQ(ADCMultiplex(static_cast<std::uint8_t>(input)), 0);
        EXPECT_EQ(sysfs.value(17), input & 1) << input;
        EXPECT_EQ(sysfs.value(19), (input >> 1) & 1) << input;
        EXPECT_EQ(sysfs.value(20), (input >> 2) & 1) << input;
    }
}

TEST_F(Meas, IndexesOutsideTheTables) {
    std::int32_t raw = 0;
    const struct {
        std::function<int()> call;
        std::string message;
    } cases[] = {
        {[] { return ADCSetting(9); }, "ERROR: adc setting out of range table!\n"},
        {[] { return ADCOffset(9); }, "ERROR: adc offset index wrong!\n"},
        {[] { return ADCValueRawSet(9); }, "ERROR: adc raw value set index wrong!\n"},
        {[&raw] { return ADCValueRawGet(9, &raw); }, "ERROR: adc raw value set index wrong!\n"},
        {[] { return MeasValueScale(7); }, "ERROR: meas scale wrong index!\n"},
    };
    for (const auto& c : cases) {
        int result = 0;
        EXPECT_EQ(output([&] { result = c.call(); }), c.message);
        EXPECT_EQ(result, -1) << c.message;
    }
}

TEST_F(Meas, InitOfTheConverter) {
    EXPECT_EQ(ADCInit(), 0);
    EXPECT_EQ(adc.configWrites(), std::vector<std::uint8_t>{0x0C});

    adc.setNeverReady(true);
    const auto before = clock.nowNs();
    EXPECT_EQ(output([] { EXPECT_EQ(ADCInit(), -1); }), "ERROR: adc init timeout!\n");
    EXPECT_GE(clock.nowNs() - before, 100000000);
    EXPECT_LT(clock.nowNs() - before, 110000000);

    bus.detach(ADC_ADDRESS);
    EXPECT_EQ(output([] { EXPECT_EQ(ADCInit(), -1); }),
              "ERROR: i2c byte_read() failed!!!\nERROR: adc init ic not found!\n");
    EXPECT_EQ(output([] { EXPECT_EQ(ADCStartMeas(), -1); }),
              "ERROR: i2c byte_write() failed!!!\nERROR: adc start setting!\n");
}

TEST_F(Meas, ResultBecomesReadyAfterBusyReads) {
    adc.setBusyReads(5);
    EXPECT_EQ(convert(1).s32Value, 801);
    EXPECT_EQ(MeasData[1].u8Status & MEAS_INVALID, 0);
}

TEST_F(Meas, InitMarksAllInvalidOrStopsAtTheFirstGpioFailure) {
    for (auto& record : MeasDataBuf) record = {0, 0};
    MeasValueBuffer();
    ASSERT_EQ(MeasInit(), 0);
    for (int ch = 0; ch < 9; ++ch) EXPECT_NE(MeasData[ch].u8Status & MEAS_INVALID, 0) << ch;
    for (auto& record : MeasDataBuf) record = {0, 0};
    EXPECT_EQ(MeasValueCheck(), -1);
    MeasValueBuffer();
    EXPECT_EQ(MeasValueCheck(), 0);
    MeasData[6].s32Value += 1;
    EXPECT_EQ(MeasValueCheck(), -1);
    MeasData[8].s32Value += 1;  // not compared
    MeasValueBuffer();
    EXPECT_EQ(MeasValueCheck(), 0);

    const struct {
        int line;
        std::string message;
    } cases[] = {
        {17, "ERROR opening GPIO direction for 17\nERROR: meas gpio S direction!\n"},
        {20, "ERROR opening GPIO direction for 20\nERROR: meas gpio U direction!\n"},
    };
    for (const auto& c : cases) {
        sysfs.remove(c.line);
        EXPECT_EQ(output([] { EXPECT_EQ(MeasInit(), -1); }), c.message);
        sysfs.add(c.line);
    }
    std::remove(sysfs.path("export").c_str());
    EXPECT_EQ(output([] { EXPECT_EQ(MeasInit(), -1); }),
              "ERROR opening gpio 17 to export it!\nERROR: meas gpio S export!\n");
}

}  // namespace
