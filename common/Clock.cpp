#include "Clock.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace TALVERON {

namespace {
std::mutex seamMutex;

std::shared_ptr<Clock>& clockSlot() {
    static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

std::shared_ptr<ClockSetter>& setterSlot() {
    static std::shared_ptr<ClockSetter> setter = std::make_shared<SystemClockSetter>();
    return setter;
}
}  // namespace

std::uint64_t SystemClock::u64NowMillis() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

void SystemClock::vSleepMillis(std::uint64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool SystemClockSetter::bSet(const struct timespec& when) { return clock_settime(CLOCK_REALTIME, &when) == 0; }

std::shared_ptr<Clock> defaultClock() {
    std::lock_guard<std::mutex> lock(seamMutex);
    return clockSlot();
}

void setDefaultClock(std::shared_ptr<Clock> clock) {
    std::lock_guard<std::mutex> lock(seamMutex);
    clockSlot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

std::shared_ptr<ClockSetter> defaultClockSetter() {
    std::lock_guard<std::mutex> lock(seamMutex);
    return setterSlot();
}

void setDefaultClockSetter(std::shared_ptr<ClockSetter> setter) {
    std::lock_guard<std::mutex> lock(seamMutex);
    setterSlot() = setter ? std::move(setter) : std::make_shared<SystemClockSetter>();
}

}  // namespace TALVERON
