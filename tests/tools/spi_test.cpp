// The probe tool's SPI module on a fake bus table.
#include "spi.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/spi/spidev.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// One fake bus for the whole test program (the module holds a plain table).
struct FakeBus {
    std::vector<std::pair<std::string, int>> opened;  // path, flags
    std::vector<int> closed;
    std::vector<std::string> failOpen;  // paths whose open fails
    int nextFd = 10;

    std::vector<spi_ioc_transfer> transfers;
    std::vector<std::string> txBytes;  // the whole transmit buffer of each transfer
    unsigned long lastRequest = 0;
    int lastIoctlFd = -1;
    int ioctlResult = 1;

    int selectResult = 0;  // > 0: the descriptor is readable
    long selectMicros = -1;
    int selectNfds = -1;
    ssize_t readResult = 0;
    std::string readBytes;
    int selectCalls = 0;
};
FakeBus fake;

int fakeOpen(const char* path, int flags) {
    fake.opened.emplace_back(path, flags);
    for (const std::string& f : fake.failOpen)
        if (f == path) return -1;
    return fake.nextFd++;
}
int fakeClose(int fd) {
    fake.closed.push_back(fd);
    return 0;
}
int fakeIoctl(int fd, unsigned long request, void* arg) {
    fake.lastIoctlFd = fd;
    fake.lastRequest = request;
    const auto* tr = static_cast<const spi_ioc_transfer*>(arg);
    fake.transfers.push_back(*tr);
    fake.txBytes.emplace_back(reinterpret_cast<const char*>(static_cast<std::uintptr_t>(tr->tx_buf)), SPI_XFER_BUF_SIZE);
    return fake.ioctlResult;
}
ssize_t fakeRead(int, void* buffer, size_t count) {
    const size_t n = std::min(count, fake.readBytes.size());
    std::memcpy(buffer, fake.readBytes.data(), n);
    return fake.readResult;
}
int fakeSelect(int nfds, fd_set* readfds, fd_set*, fd_set*, struct timeval* timeout) {
    ++fake.selectCalls;
    fake.selectNfds = nfds;
    fake.selectMicros = timeout->tv_sec * 1000000L + timeout->tv_usec;
    if (fake.selectResult <= 0) FD_ZERO(readfds);
    return fake.selectResult;
}
const SPI_Bus kFakeBus = {fakeOpen, fakeClose, fakeIoctl, fakeRead, fakeSelect};

struct ProbeSpi : ::testing::Test {
    ProbeSpi() {
        fake = FakeBus();
        SPI_SetBus(&kFakeBus);
    }
    ~ProbeSpi() override {
        SPI_Close();
        SPI_SetBus(nullptr);
    }
};

TEST_F(ProbeSpi, InitOpensTheFixedDevices) {
    ASSERT_EQ(SPI_Init(), 0);
    const std::vector<std::pair<std::string, int>> expected = {{"/dev/spidev0.2", O_RDWR}, {"/dev/spistream0", O_RDONLY}};
    EXPECT_EQ(fake.opened, expected);
    SPI_Close();
    EXPECT_EQ(fake.closed, (std::vector<int>{10, 11}));
}

TEST_F(ProbeSpi, FailedOpens) {
    fake.failOpen = {"/dev/spistream0"};
    EXPECT_EQ(SPI_Init(), -1);
    SPI_Close();  // the transmit device stayed open
    EXPECT_EQ(fake.closed, (std::vector<int>{10}));

    fake = FakeBus();
    fake.failOpen = {"/dev/spidev0.2"};
    EXPECT_EQ(SPI_Init(), -1);
    EXPECT_EQ(fake.opened.size(), 1u) << "the receive device is not tried";
    SPI_Close();
    EXPECT_TRUE(fake.closed.empty());
}

TEST_F(ProbeSpi, TransferIsOneMessageOfAtMost128Bytes) {
    ASSERT_EQ(SPI_Init(), 0);
    const std::string frame = "*00A0S2|1234";
    SPI_Transfer(reinterpret_cast<const _U8*>(frame.data()), static_cast<_U8>(frame.size()));
    ASSERT_EQ(fake.transfers.size(), 1u);
    const spi_ioc_transfer& tr = fake.transfers[0];
    EXPECT_EQ(fake.lastIoctlFd, 10);
    EXPECT_EQ(fake.lastRequest, static_cast<unsigned long>(SPI_IOC_MESSAGE(1)));
    EXPECT_EQ(tr.len, frame.size());
    EXPECT_EQ(tr.speed_hz, 6000000u);
    EXPECT_EQ(tr.bits_per_word, 8);
    EXPECT_EQ(tr.delay_usecs, 0);
    EXPECT_EQ(tr.cs_change, 0);
    EXPECT_NE(tr.rx_buf, 0u);
    EXPECT_EQ(fake.txBytes[0], frame + std::string(SPI_XFER_BUF_SIZE - frame.size(), '\0'));

    const std::string longer(200, 'z');  // more than the transfer buffer holds
    SPI_Transfer(reinterpret_cast<const _U8*>(longer.data()), static_cast<_U8>(longer.size()));
    ASSERT_EQ(fake.transfers.size(), 2u);
    EXPECT_EQ(fake.transfers[1].len, static_cast<unsigned>(SPI_XFER_BUF_SIZE));
    EXPECT_EQ(fake.txBytes[1], std::string(SPI_XFER_BUF_SIZE, 'z'));
}

TEST_F(ProbeSpi, ReceiveWaitsFiveMillisecondsForTheStream) {
    struct Case {
        const char* what;
        int selectResult;
        ssize_t readResult;
        _S32 expected;
    };
    const Case cases[] = {
        {"nothing within 5 ms", 0, 0, 0},
        {"select fails", -1, 0, 0},
        {"bytes waiting", 1, 5, 5},
        {"read fails", 1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake = FakeBus();
        ASSERT_EQ(SPI_Init(), 0);
        fake.selectResult = c.selectResult;
        fake.readResult = c.readResult;
        fake.readBytes = "hello";
        EXPECT_EQ(SPI_Receive(), c.expected);
        EXPECT_EQ(fake.selectMicros, 5000);
        EXPECT_EQ(fake.selectNfds, 12);
        if (c.expected > 0) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(spi_rcv_buf), 5), "hello");
        }
        SPI_Close();
    }
}

TEST_F(ProbeSpi, ReceiveWithoutOpenDevicesWaitsForNothing) {
    EXPECT_EQ(SPI_Receive(), 0);
    EXPECT_EQ(fake.selectCalls, 0);
}

}  // namespace
