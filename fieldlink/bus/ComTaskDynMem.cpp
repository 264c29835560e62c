#include "ComTask.h"

#include "Logger.h"

#include <boost/format.hpp>

#include <algorithm>

namespace ZELMARK {
namespace Fieldlink {

namespace {
constexpr std::uint16_t kStep = 100;
constexpr std::uint16_t kMaxTime = 30000;
}  // namespace

ComTask::DynMem::DynMem() { vResetMemTime(); }

void ComTask::DynMem::vResetMemTime() {
    au16Time.fill(kStep);
    u16TimerTime = au16Time[0];
}

void ComTask::DynMem::vSearchMin() {
    const unsigned n = std::min<unsigned>(u16Count, SLOTS);
    u16TimerTime = n == 0 ? au16Time[0] : *std::min_element(au16Time.begin(), au16Time.begin() + n);
}

bool ComTask::DynMem::bIncMemTime(std::uint16_t idx) {
    if (idx >= u16Count || idx >= SLOTS) {
        vDMLog("bIncMemTime: Wrong idx!", 4);
        return false;
    }
    if (au16Time[idx] >= kMaxTime) return false;
    au16Time[idx] = static_cast<std::uint16_t>(au16Time[idx] + kStep);
    vSearchMin();
    return true;
}

bool ComTask::DynMem::bDecMemTime(std::uint16_t idx) {
    if (idx >= u16Count || idx >= SLOTS) {
        vDMLog("bDecMemTime: Wrong idx!", 4);
        return false;
    }
    if (au16Time[idx] < kStep) return false;
    au16Time[idx] = static_cast<std::uint16_t>(au16Time[idx] - kStep);
    vSearchMin();
    return true;
}

void ComTask::DynMem::vDMLog(const std::string& text, int severity) {
    TALVERON::Logger& log = TALVERON::Logger::Instance();
    if (!log.isLog(severity)) return;
    log.Log((boost::format("DynMem - Timecount.: %d - Timer.: %d - ") % u16Count % u16TimerTime).str() + text,
            severity);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
