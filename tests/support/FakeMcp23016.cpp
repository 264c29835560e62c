#include "FakeMcp23016.h"

namespace vextest {

namespace {
constexpr std::uint8_t kGp = 0x00;
constexpr std::uint8_t kOlat = 0x02;
constexpr std::uint8_t kIodir = 0x06;
}  // namespace

std::uint8_t FakeMcp23016::gp0Latch() const {
    std::lock_guard<std::mutex> lock(mtx);
    return regs[kOlat];
}

std::uint8_t FakeMcp23016::gp1Latch() const {
    std::lock_guard<std::mutex> lock(mtx);
    return regs[kOlat + 1];
}

std::uint8_t FakeMcp23016::direction(int port) const {
    std::lock_guard<std::mutex> lock(mtx);
    return regs[kIodir + (port & 1)];
}

std::vector<std::uint8_t> FakeMcp23016::gp1Writes() const {
    std::lock_guard<std::mutex> lock(mtx);
    return gp1History;
}

std::vector<std::uint8_t> FakeMcp23016::gp0Writes() const {
    std::lock_guard<std::mutex> lock(mtx);
    return gp0History;
}

bool FakeMcp23016::write(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mtx);
    if (bytes.empty() || bytes[0] >= sizeof regs) return false;
    u8Pointer = bytes[0];
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        const std::uint8_t reg = static_cast<std::uint8_t>((u8Pointer & ~1u) | ((u8Pointer + i - 1) & 1u));
        // A write to a port goes to its output latch.
        const std::uint8_t target = reg <= 1 ? static_cast<std::uint8_t>(kOlat + reg) : reg;
        regs[target] = bytes[i];
        if (target == kOlat) gp0History.push_back(bytes[i]);
        if (target == kOlat + 1) gp1History.push_back(bytes[i]);
    }
    return true;
}

std::uint8_t FakeMcp23016::portValue(int port) const {
    const std::uint8_t dir = regs[kIodir + port];
    std::uint8_t pins;
    if (port == 0) {
        if (iGp0Override >= 0) return static_cast<std::uint8_t>(iGp0Override.load());
        pins = static_cast<std::uint8_t>(0x04 | (~u8Keys.load() & 0x03));
    } else {
        pins = u8Gp1Pins;
    }
    return static_cast<std::uint8_t>((pins & dir) | (regs[kOlat + port] & ~dir));
}

int FakeMcp23016::read(std::uint8_t* out, std::size_t count) {
    std::lock_guard<std::mutex> lock(mtx);
    if (iFailReads > 0) {
        --iFailReads;
        return -1;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t reg = static_cast<std::uint8_t>((u8Pointer & ~1u) | ((u8Pointer + i) & 1u));
        out[i] = reg <= 1 ? portValue(reg) : regs[reg];
    }
    return static_cast<int>(count);
}

}  // namespace vextest
