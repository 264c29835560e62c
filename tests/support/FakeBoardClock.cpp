#include "FakeBoardClock.h"

#include "board/timer.h"

#include <cerrno>
#include <stdexcept>

namespace vextest {

namespace {

FakeBoardClock* current = nullptr;

int clockGettime(clockid_t id, struct timespec* now) { return current->gettime(id, now); }
int clockGetres(clockid_t, struct timespec* resolution) {
    resolution->tv_sec = 0;
    resolution->tv_nsec = 1;
    return 0;
}
int clockSleep(const struct timespec* request, struct timespec*) { return current->nanosleep(request); }

const Timer_Clock fakeClock = {clockGettime, clockGetres, clockSleep};

void toTimespec(std::int64_t ns, struct timespec* out) {
    out->tv_sec = static_cast<time_t>(ns / 1000000000LL);
    out->tv_nsec = static_cast<long>(ns % 1000000000LL);
}

thread_local std::int64_t tHookSleepNs = 0;

}  // namespace

FakeBoardClock::FakeBoardClock(std::int64_t startNs, std::int64_t wallStartSec)
    : i64Now(startNs), i64WallOffsetNs(wallStartSec * 1000000000LL - startNs) {
    if (current != nullptr) throw std::logic_error("FakeBoardClock: one at a time");
    current = this;
    Timer_SetClock(&fakeClock);
}

FakeBoardClock::~FakeBoardClock() {
    Timer_SetClock(nullptr);
    current = nullptr;
}

void FakeBoardClock::setSleepHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(mtxHook);
    sleepHook = std::move(hook);
}

int FakeBoardClock::gettime(clockid_t id, struct timespec* now) {
    if (id == CLOCK_REALTIME) {
        if (bFailWall) {
            errno = EINVAL;
            return -1;
        }
        toTimespec(i64Now + i64WallOffsetNs, now);
        return 0;
    }
    toTimespec(i64Now.fetch_add(i64ReadStep), now);
    return 0;
}

std::int64_t FakeBoardClock::hookSleepNs() { return tHookSleepNs; }

int FakeBoardClock::nanosleep(const struct timespec* request) {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(mtxHook);
        hook = sleepHook;
    }
    const std::int64_t ns = std::int64_t(request->tv_sec) * 1000000000LL + request->tv_nsec;
    tHookSleepNs = ns;
    if (hook) hook();
    i64Now += ns;
    i64Slept += ns;
    ++uSleeps;
    return 0;
}

}  // namespace vextest
