#include "board/i2c.h"

#include "FakeI2cBus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A chip that keeps what it was sent and answers reads from a script.
struct EchoChip : vextest::FakeI2cChip {
    std::vector<Bytes> received;
    Bytes answer;
    int shortBy = 0;
    bool write(const Bytes& bytes) override {
        received.push_back(bytes);
        return true;
    }
    int read(std::uint8_t* out, std::size_t count) override {
        std::size_t n = std::min(count, answer.size());
        if (shortBy > 0) n -= std::min<std::size_t>(n, shortBy);
        for (std::size_t i = 0; i < n; ++i) out[i] = answer[i];
        return static_cast<int>(n);
    }
};

struct I2cFixture : ::testing::Test {
    vextest::FakeI2cBus bus;
    EchoChip chip;
    int fd = -1;
    void SetUp() override {
        bus.attach(0x50, chip);
        fd = I2C_Init(1);
        ASSERT_GE(fd, 0);
    }
    ~I2cFixture() override { I2C_SetDevicePrefix(nullptr); }
};

TEST_F(I2cFixture, InitOpensTheBusDeviceAndKeepsItsDescriptor) {
    EXPECT_EQ(bus.opens().back(), "/dev/i2c-1");
    EXPECT_EQ(I2C_FileNumGet(1), fd);
    I2C_BusActivSet(1);
    EXPECT_EQ(I2C_BusActivGet(), 1);

    I2C_SetDevicePrefix("/tmp/board-i2c-");
    EXPECT_GE(I2C_Init(0), 0);
    EXPECT_EQ(bus.opens().back(), "/tmp/board-i2c-0");
}

TEST_F(I2cFixture, InitRefusesOtherBusesAndReportsAFailedOpen) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(I2C_Init(2), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR wrong bus index!!\n");

    bus.failOpen("/dev/i2c-0");
    testing::internal::CaptureStdout();
    EXPECT_EQ(I2C_Init(0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR opening /dev/i2c-0!!\n");
}

TEST_F(I2cFixture, PlainTransfersGoToTheSelectedAddressAndShortOnesFail) {
    ASSERT_EQ(I2C_AddrSetup(fd, 0x50), 0);
    const std::uint8_t out[] = {0x8C};
    EXPECT_EQ(I2C_ByteWrite(fd, out, 1), 0);
    EXPECT_EQ(chip.received, (std::vector<Bytes>{{0x8C}}));

    chip.answer = {1, 2, 3, 4};
    std::uint8_t in[4] = {};
    EXPECT_EQ(I2C_ByteRead(fd, in, 4), 0);
    EXPECT_EQ(Bytes(in, in + 4), chip.answer);

    chip.shortBy = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(I2C_ByteRead(fd, in, 4), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: i2c byte_read() failed!!!\n");

    ASSERT_EQ(I2C_AddrSetup(fd, 0x51), 0);  // nobody there
    testing::internal::CaptureStdout();
    EXPECT_EQ(I2C_ByteWrite(fd, out, 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: i2c byte_write() failed!!!\n");

    testing::internal::CaptureStdout();
    EXPECT_LT(I2C_AddrSetup(fd, 0x80), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: i2c addr_setup failed!!!\n");
}

TEST_F(I2cFixture, BlockWriteIsOneMessageOfRegisterAndData) {
    const std::uint8_t data[] = {0xFF, 0x31};
    EXPECT_EQ(I2C_BlockWrite(fd, 0x50, 0x06, data, 2), 0);
    ASSERT_EQ(bus.messages().size(), 1u);
    EXPECT_EQ(bus.messages()[0].address, 0x50);
    EXPECT_EQ(chip.received, (std::vector<Bytes>{{0x06, 0xFF, 0x31}}));

    testing::internal::CaptureStdout();
    EXPECT_EQ(I2C_BlockWrite(fd, 0x51, 0x00, data, 2), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: i2c block_write() failed!!!\n");
}

TEST_F(I2cFixture, BlockReadWritesTheRegisterThenReads) {
    chip.answer = {0xF7, 0x04};
    std::uint8_t in[2] = {};
    EXPECT_EQ(I2C_BlockRead(fd, 0x50, 0x01, in, 2), 0);
    EXPECT_EQ(chip.received, (std::vector<Bytes>{{0x01}}));
    EXPECT_EQ(Bytes(in, in + 2), chip.answer);
    const auto log = bus.messages();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(log[0].read);
    EXPECT_TRUE(log[1].read);

    chip.shortBy = 1;
    testing::internal::CaptureStdout();
    EXPECT_LT(I2C_BlockRead(fd, 0x50, 0x01, in, 2), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: i2c block_read() failed!!!\n");
}

}  // namespace
