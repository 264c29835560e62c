#pragma once
// Time seams: the clock that every wait and time-out reads, and the setter of
// the box's clock. Tests install fakes; production uses the system ones.

#include <cstdint>
#include <ctime>
#include <memory>

namespace TALVERON {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since 1970-01-01 UTC.
    virtual std::uint64_t u64NowMillis() = 0;
    // Waits; a fake clock just moves on.
    virtual void vSleepMillis(std::uint64_t ms) = 0;
};

class SystemClock : public Clock {
public:
    std::uint64_t u64NowMillis() override;
    void vSleepMillis(std::uint64_t ms) override;
};

class ClockSetter {
public:
    virtual ~ClockSetter() = default;
    // Sets the box's clock; false when the system refuses.
    virtual bool bSet(const struct timespec& when) = 0;
};

class SystemClockSetter : public ClockSetter {
public:
    bool bSet(const struct timespec& when) override;  // clock_settime(CLOCK_REALTIME)
};

// The process-wide seams; objects that take no clock of their own use these.
std::shared_ptr<Clock> defaultClock();
void setDefaultClock(std::shared_ptr<Clock> clock);  // null restores the system clock
std::shared_ptr<ClockSetter> defaultClockSetter();
void setDefaultClockSetter(std::shared_ptr<ClockSetter> setter);

}  // namespace TALVERON
