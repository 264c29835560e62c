#pragma once
// Stand-in for spidev and the streaming receive device behind the SPI bus
// seam, with a link clock that only moves when the link waits. While one
// exists it is the SPI module's bus and the time-stamp module's clock; the
// destructor puts the libc bus and the real clock back. One at a time, on
// the test's thread.
//
// A transfer is answered by the next queued raw reply, else by the
// responder of the frame's address (replies framed by WireCodec; chunk gaps
// pass on the link clock), else not at all.

#include "InstrumentResponder.h"

#include <linux/spi/spidev.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vextest {

class FakeSpiBus {
public:
    static constexpr int kTxFd = 1001;
    static constexpr int kRxFd = 1002;

    FakeSpiBus();
    ~FakeSpiBus();
    FakeSpiBus(const FakeSpiBus&) = delete;
    FakeSpiBus& operator=(const FakeSpiBus&) = delete;

    // Raw reply of the next transfer: chunks, each handed out by one read.
    void queueReply(std::vector<std::string> chunks);
    void attach(const std::string& address, std::shared_ptr<InstrumentResponder> responder);
    // Opening this path fails.
    void failOpen(const std::string& path) { failing.insert(path); }
    // The next wait of the receive device that finds nothing ends `ms` late,
    // as when the link's thread is held up meanwhile.
    void holdUpNextIdleWait(std::int64_t ms) { i64HoldUpNs = ms * 1000000; }

    // What the link did.
    std::vector<std::string> transfers() const { return sent; }
    std::vector<std::string> opens() const { return opened; }
    unsigned closes() const { return uCloses; }
    const struct spi_ioc_transfer& lastRecord() const { return record; }
    unsigned long lastRequest() const { return ulRequest; }

    // The link clock, in milliseconds since the bus was made.
    std::int64_t nowMillis() const { return i64NowNs / 1000000; }

    // Bus table entries (used through the seam).
    int open(const char* path, int flags);
    int close(int fd);
    int ioctl(int fd, unsigned long request, void* arg);
    long read(int fd, void* buffer, std::size_t count);
    int select(int nfds, fd_set* readfds, struct timeval* timeout);
    void now(struct timespec* out) const;

private:
    struct Piece {
        std::string bytes;
        std::int64_t readyNs;
    };
    void vQueue(const std::vector<std::string>& pieces, std::int64_t firstDelayNs, std::int64_t gapNs);

    std::deque<std::vector<std::string>> raw;
    std::map<std::string, std::shared_ptr<InstrumentResponder>> responders;
    std::deque<Piece> pending;
    std::set<std::string> failing;
    std::vector<std::string> sent;
    std::vector<std::string> opened;
    unsigned uCloses = 0;
    struct spi_ioc_transfer record {};
    unsigned long ulRequest = 0;
    std::int64_t i64NowNs = 0;
    std::int64_t i64HoldUpNs = 0;
};

}  // namespace vextest
