#include "FakeClock.h"

namespace vextest {

bool RecordingClockSetter::bSet(const struct timespec& when) {
    std::lock_guard<std::mutex> lock(mtx);
    seen.push_back(when);
    return !bRefuse;
}

std::vector<struct timespec> RecordingClockSetter::calls() {
    std::lock_guard<std::mutex> lock(mtx);
    return seen;
}

}  // namespace vextest
