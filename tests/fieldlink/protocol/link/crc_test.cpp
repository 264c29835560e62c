#include "crc.h"

#include "WireCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

uint16_t running(const std::string& s) {
    CRC_Init();
    for (unsigned char c : s) CRC_Calc(c);
    return CRC_ResultGet();
}

TEST(Crc, CheckValueOfTheNineDigits) {
    const std::string check = "123456789";
    EXPECT_EQ(CRC_Fast(bytes(check), check.size()), 0x2189);
    EXPECT_EQ(CRC_Slow(bytes(check), check.size()), 0x2189);
    EXPECT_EQ(running(check), 0x2189);
}

TEST(Crc, EmptyBufferGivesZero) {
    EXPECT_EQ(CRC_Fast(nullptr, 0), 0);
    EXPECT_EQ(CRC_Slow(nullptr, 0), 0);
    EXPECT_EQ(running(""), 0);
}

TEST(Crc, TableBitwiseRunningAndIndependentFormAgree) {
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> byte(0, 255), len(1, 300);
    for (int round = 0; round < 200; ++round) {
        std::string s(static_cast<std::size_t>(len(gen)), '\0');
        for (char& c : s) c = static_cast<char>(byte(gen));
        const uint16_t expected = vextest::crcKermit(s);
        ASSERT_EQ(CRC_Fast(bytes(s), s.size()), expected);
        ASSERT_EQ(CRC_Slow(bytes(s), s.size()), expected);
        ASSERT_EQ(running(s), expected);
    }
}

TEST(Crc, WholeBufferFunctionsLeaveTheRunningRegisterAlone) {
    CRC_Set(0x1234);
    const std::string s = "abc";
    CRC_Fast(bytes(s), s.size());
    CRC_Slow(bytes(s), s.size());
    EXPECT_EQ(CRC_Get(), 0x1234);
}

TEST(Crc, RegisterIsKeptNonReflected) {
    CRC_Init();
    CRC_Calc(0x80);  // reversed: 0x01 -> table entry 1
    EXPECT_EQ(CRC_Get(), 0x1021);
    EXPECT_EQ(CRC_ResultGet(), 0x8408);
}

TEST(Crc, ReflectLookup) {
    const struct { uint8_t in, out; } cases[] = {{0x00, 0x00}, {0x01, 0x80}, {0xF0, 0x0F}, {0xA5, 0xA5}, {0x3C, 0x3C},
                                                 {0x12, 0x48}, {0xFF, 0xFF}};
    for (const auto& c : cases) EXPECT_EQ(CRC_ReflectLookup(c.in), c.out) << int(c.in);
}

}  // namespace
