#pragma once
// Test twins of the time seams: a clock that only moves when told to (or when
// someone sleeps on it) and a clock setter that records what it was asked.

#include "Clock.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vextest {

class FakeClock : public TALVERON::Clock {
public:
    explicit FakeClock(std::uint64_t startMillis = 0) : now(startMillis) {}
    std::uint64_t u64NowMillis() override { return now.load(); }
    void vSleepMillis(std::uint64_t ms) override { now += ms; }
    void advance(std::uint64_t ms) { now += ms; }
    void set(std::uint64_t ms) { now = ms; }

private:
    std::atomic<std::uint64_t> now;
};

class RecordingClockSetter : public TALVERON::ClockSetter {
public:
    bool bSet(const struct timespec& when) override;
    std::vector<struct timespec> calls();
    bool bRefuse = false;

private:
    std::mutex mtx;
    std::vector<struct timespec> seen;
};

}  // namespace vextest
