#pragma once
// Test twin of the board modules' clock seam (Timer_SetClock): monotonic and
// wall-clock time that move only when someone sleeps on them or the test
// advances them. While one exists it is the board clock; the destructor
// puts the libc clock back. One at a time; safe to use from several threads.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>

namespace vextest {

class FakeBoardClock {
public:
    explicit FakeBoardClock(std::int64_t startNs = 1000000000LL, std::int64_t wallStartSec = 1700000000LL);
    ~FakeBoardClock();
    FakeBoardClock(const FakeBoardClock&) = delete;
    FakeBoardClock& operator=(const FakeBoardClock&) = delete;

    void advanceNs(std::int64_t ns) { i64Now += ns; }
    void advanceMs(std::int64_t ms) { i64Now += ms * 1000000LL; }
    std::int64_t nowNs() const { return i64Now.load(); }
    // Total time spent sleeping on the clock, and the number of sleeps.
    std::int64_t sleptNs() const { return i64Slept.load(); }
    unsigned sleeps() const { return uSleeps.load(); }
    // The next reads of the wall clock fail.
    void failWallClock(bool fail) { bFailWall = fail; }

    // Called (on the sleeping thread) before each sleep on the clock moves
    // time, e.g. to let a fake device catch up; empty: none.
    void setSleepHook(std::function<void()> hook);
    // Inside the hook: the length of the sleep it comes before.
    static std::int64_t hookSleepNs();
    // Each read of the monotonic clock moves it on by ns (0: reads do not).
    void setReadStepNs(std::int64_t ns) { i64ReadStep = ns; }

    // Seam entries.
    int gettime(clockid_t id, struct timespec* now);
    int nanosleep(const struct timespec* request);

private:
    std::atomic<std::int64_t> i64Now;
    std::atomic<std::int64_t> i64Slept{0};
    std::atomic<unsigned> uSleeps{0};
    std::atomic<bool> bFailWall{false};
    std::atomic<std::int64_t> i64ReadStep{0};
    std::mutex mtxHook;
    std::function<void()> sleepHook;
    const std::int64_t i64WallOffsetNs;
};

}  // namespace vextest
