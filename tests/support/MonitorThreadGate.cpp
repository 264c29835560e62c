#include "MonitorThreadGate.h"

#include "board/ioexp_mcp23016.h"

#include <chrono>

namespace vextest {

namespace {
constexpr auto kPatience = std::chrono::seconds(5);
constexpr std::uint8_t kResetLow = 0xF7;
}  // namespace

MonitorThreadGate::MonitorThreadGate(FakeI2cBus& bus, FakeMcp23016& expander) : inner(expander) {
    bus.attach(IOEXP_ADDRESS, *this);
}

void MonitorThreadGate::shut() {
    std::lock_guard<std::mutex> lock(mtx);
    bShut = true;
}

void MonitorThreadGate::open() {
    std::lock_guard<std::mutex> lock(mtx);
    bShut = false;
    cv.notify_all();
}

bool MonitorThreadGate::awaitHeld() {
    std::unique_lock<std::mutex> lock(mtx);
    return cv.wait_for(lock, kPatience, [this] { return bHeld; });
}

bool MonitorThreadGate::let(unsigned n) {
    std::unique_lock<std::mutex> lock(mtx);
    const unsigned long target = ulArrivals + n;
    uPermits += n;
    cv.notify_all();
    return cv.wait_for(lock, kPatience, [&] { return ulArrivals >= target && bHeld && uPermits == 0; });
}

bool MonitorThreadGate::held() {
    std::lock_guard<std::mutex> lock(mtx);
    return bHeld;
}

void MonitorThreadGate::onSleep() {
    std::unique_lock<std::mutex> lock(mtx);
    if (!bShut || std::this_thread::get_id() != monitorThread) return;
    ++ulArrivals;
    bHeld = true;
    cv.notify_all();
    cv.wait(lock, [this] { return !bShut || uPermits > 0; });
    if (bShut) --uPermits;
    bHeld = false;
    cv.notify_all();
}

bool MonitorThreadGate::write(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() == 3 && bytes[0] == IOEXP_REG_GP0 && bytes[2] == kResetLow) {
        std::lock_guard<std::mutex> lock(mtx);
        monitorThread = std::this_thread::get_id();
    }
    return inner.write(bytes);
}

int MonitorThreadGate::read(std::uint8_t* out, std::size_t count) { return inner.read(out, count); }

}  // namespace vextest
