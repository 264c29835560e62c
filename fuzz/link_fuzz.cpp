// Any bytes as an instrument's reply: collected by the link over a stand-in
// SPI bus (in chunks the input chooses) and checked for its CRC and ETX.
#include "com.h"
#include "crc.h"
#include "spi.h"
#include "timestamp.h"

#include <linux/spi/spidev.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

namespace {

std::deque<std::string> chunks;
std::int64_t nowNs = 0;

int fakeOpen(const char*, int) { return 7; }
int fakeClose(int) { return 0; }
int fakeIoctl(int, unsigned long, void* arg) { return static_cast<int>(static_cast<struct spi_ioc_transfer*>(arg)->len); }
ssize_t fakeRead(int, void* buffer, size_t count) {
    if (chunks.empty()) {
        errno = EAGAIN;
        return -1;
    }
    const size_t n = std::min(count, chunks.front().size());
    std::memcpy(buffer, chunks.front().data(), n);
    chunks.front().erase(0, n);
    if (chunks.front().empty()) chunks.pop_front();
    return static_cast<ssize_t>(n);
}
int fakeSelect(int, fd_set* readfds, fd_set*, fd_set*, struct timeval* timeout) {
    if (!chunks.empty()) return 1;
    nowNs += timeout->tv_sec * 1000000000LL + timeout->tv_usec * 1000LL;
    FD_ZERO(readfds);
    return 0;
}
void fakeClock(struct timespec* out) {
    out->tv_sec = static_cast<time_t>(nowNs / 1000000000LL);
    out->tv_nsec = static_cast<long>(nowNs % 1000000000LL);
}
const SPI_Bus bus = {fakeOpen, fakeClose, fakeIoctl, fakeRead, fakeSelect};

bool setUp() {
    SPI_SetBus(&bus);
    Timestamp_SetClock(fakeClock);
    Com_SetTimeout(20);
    int error = 0;
    return Com_Init('S') == 0 && SPI_Init("/dev/fuzz-spidev", &error) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setUp();
    if (!ready || size == 0) return 0;

    // First byte: chunk size (0 = the whole reply at once).
    const size_t step = data[0] == 0 ? size : data[0];
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    chunks.clear();
    for (size_t at = 0; at < reply.size(); at += step) chunks.push_back(reply.substr(at, step));

    char* answer = nullptr;
    char id[3] = {0, 0, 0};
    uint8_t error = 0xFF;
    const int result = Com_Tranceive("00", "f1P18", &answer, id, &error);
    if ((result == 0) != (error == COM_ERR_NONE) || error > COM_ERR_OVERRUN) __builtin_trap();
    if (result == 0) {
        // A good reply: the payload is what came before CRC and ETX, with 0x00 as 0xFF.
        const size_t n = std::strlen(answer);
        if (n + 5 > reply.size()) __builtin_trap();
        uint8_t* payload = reinterpret_cast<uint8_t*>(answer);
        char crc[5];
        std::snprintf(crc, sizeof crc, "%.4X", static_cast<unsigned>(CRC_Fast(payload, n)));
        for (size_t i = 0; i < n; ++i) {
            const uint8_t sent = static_cast<uint8_t>(reply[i]);
            if (payload[i] != (sent == 0 ? 0xFF : sent)) __builtin_trap();
        }
        if (reply.compare(n, 4, crc) != 0) __builtin_trap();
    } else if (answer != nullptr && error != COM_ERR_OVERRUN) {
        __builtin_trap();
    }

    // The checker alone, on a copy of the bytes up to the first ETX.
    std::string copy = reply.substr(0, reply.find('\x03') == std::string::npos ? reply.size() : reply.find('\x03') + 1);
    const int check = Com_CheckReply(reinterpret_cast<uint8_t*>(copy.data()), copy.size());
    if (check != COM_ERR_NONE && check != COM_ERR_CRC) __builtin_trap();
    return 0;
}
