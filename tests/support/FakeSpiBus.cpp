#include "FakeSpiBus.h"

#include "spi.h"
#include "timestamp.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vextest {

namespace {

FakeSpiBus* current = nullptr;

int busOpen(const char* path, int flags) { return current->open(path, flags); }
int busClose(int fd) { return current->close(fd); }
int busIoctl(int fd, unsigned long request, void* arg) { return current->ioctl(fd, request, arg); }
ssize_t busRead(int fd, void* buffer, size_t count) { return current->read(fd, buffer, count); }
int busSelect(int nfds, fd_set* r, fd_set*, fd_set*, struct timeval* t) { return current->select(nfds, r, t); }
void busClock(struct timespec* out) { current->now(out); }

const SPI_Bus fakeBus = {busOpen, busClose, busIoctl, busRead, busSelect};

}  // namespace

FakeSpiBus::FakeSpiBus() {
    if (current != nullptr) throw std::logic_error("FakeSpiBus: one at a time");
    current = this;
    SPI_SetBus(&fakeBus);
    Timestamp_SetClock(busClock);
}

FakeSpiBus::~FakeSpiBus() {
    SPI_SetBus(nullptr);
    Timestamp_SetClock(nullptr);
    current = nullptr;
}

void FakeSpiBus::queueReply(std::vector<std::string> chunks) { raw.push_back(std::move(chunks)); }

void FakeSpiBus::attach(const std::string& address, std::shared_ptr<InstrumentResponder> responder) {
    responders[address] = std::move(responder);
}

int FakeSpiBus::open(const char* path, int) {
    opened.emplace_back(path);
    if (failing.count(path) != 0) {
        errno = ENOENT;
        return -1;
    }
    return std::strcmp(path, SPI_GetRxDevice()) == 0 ? kRxFd : kTxFd;
}

int FakeSpiBus::close(int) {
    ++uCloses;
    return 0;
}

void FakeSpiBus::vQueue(const std::vector<std::string>& pieces, std::int64_t firstDelayNs, std::int64_t gapNs) {
    std::int64_t at = i64NowNs + firstDelayNs;
    for (const std::string& piece : pieces) {
        pending.push_back({piece, at});
        at += gapNs;
    }
}

int FakeSpiBus::ioctl(int fd, unsigned long request, void* arg) {
    ulRequest = request;
    if (fd != kTxFd || request != SPI_IOC_MESSAGE(1)) {
        errno = EINVAL;
        return -1;
    }
    std::memcpy(&record, arg, sizeof record);
    const std::string frame(reinterpret_cast<const char*>(static_cast<std::uintptr_t>(record.tx_buf)), record.len);
    sent.push_back(frame);
    if (!raw.empty()) {
        vQueue(raw.front(), 0, 0);
        raw.pop_front();
        return static_cast<int>(record.len);
    }
    WireRequest request_;
    if (parseRequest(frame, request_)) {
        auto it = responders.find(request_.address);
        if (it != responders.end()) {
            const WireReply reply = it->second->respond(request_);
            const std::string bytes = replyFrame(request_, reply);
            if (!bytes.empty()) {
                vQueue(replyPieces(bytes, reply), std::int64_t(reply.delayMs) * 1000000,
                       std::int64_t(reply.chunkGapMs) * 1000000);
            }
        }
    }
    return static_cast<int>(record.len);
}

long FakeSpiBus::read(int fd, void* buffer, std::size_t count) {
    if (fd != kRxFd || pending.empty() || pending.front().readyNs > i64NowNs) {
        errno = EAGAIN;
        return -1;
    }
    std::string& piece = pending.front().bytes;
    const std::size_t n = std::min(count, piece.size());
    std::memcpy(buffer, piece.data(), n);
    piece.erase(0, n);
    if (piece.empty()) pending.pop_front();
    return static_cast<long>(n);
}

int FakeSpiBus::select(int, fd_set* readfds, struct timeval* timeout) {
    const std::int64_t waitNs = timeout ? timeout->tv_sec * 1000000000LL + timeout->tv_usec * 1000LL : 0;
    if (!pending.empty() && pending.front().readyNs <= i64NowNs + waitNs) {
        if (pending.front().readyNs > i64NowNs) i64NowNs = pending.front().readyNs;
        return 1;  // the receive descriptor stays in the set
    }
    i64NowNs += waitNs + i64HoldUpNs;
    i64HoldUpNs = 0;
    FD_ZERO(readfds);
    return 0;
}

void FakeSpiBus::now(struct timespec* out) const {
    out->tv_sec = static_cast<time_t>(i64NowNs / 1000000000LL);
    out->tv_nsec = static_cast<long>(i64NowNs % 1000000000LL);
}

}  // namespace vextest
