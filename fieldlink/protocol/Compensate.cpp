#include "Compensate.h"

#include "ExceptionLog.h"
#include "JsonForm.h"
#include "Logger.h"

#include <boost/format.hpp>

#include <algorithm>
#include <iterator>

namespace ZELMARK {
namespace Fieldlink {

namespace {

// Width of the value texts handed on to the instruments.
constexpr unsigned VALUE_DIGITS = 5;

}  // namespace

// ---- CompChan ----

Compensate::CompChan::List::const_iterator Compensate::CompChan::viSearchG(const List& list, std::uint16_t g,
                                                                           int mode) {
    const List::const_iterator first = std::lower_bound(list.begin(), list.end(), g);
    if (mode != -1) return first;
    return first == list.begin() ? list.end() : std::prev(first);
}

bool Compensate::CompChan::bIsSource(std::uint16_t g) const {
    const List::const_iterator it = viSearchGTab(g, 0);
    return it != vecSources.end() && *it == g;
}

void Compensate::CompChan::vAddMList(std::uint16_t g, std::uint8_t m_, std::uint8_t m) {
    const List::const_iterator it = viSearchGTab(g, 0);
    if (it == vecSources.end() || *it != g) vecSources.insert(it, g);
    mapPoints[g].emplace_back(m_, m);
}

void Compensate::CompChan::vSetChan(const std::string& name) { strChan = name; }

bool Compensate::CompChan::bTestG(std::uint16_t g) {
    const bool source = bIsSource(g);
    u16CurG = source ? g : NO_DEVICE;
    return source;
}

bool Compensate::CompChan::bTestM(std::uint8_t m_, std::uint8_t m) const {
    if (u16CurG == NO_DEVICE) return false;
    const auto points = mapPoints.find(u16CurG);
    if (points == mapPoints.end()) return false;
    return std::find(points->second.begin(), points->second.end(), M_M(m_, m)) != points->second.end();
}

void Compensate::CompChan::vSet(std::uint16_t g, std::string& value, std::uint8_t decimals) {
    JsonForm::bStrNumToVex(value, VALUE_DIGITS, decimals);  // a value that does not fit is kept as it is
    VAL_NEW& stored = mapValues[g];
    stored.bNew = false;
    if (value == stored.strVal) return;
    if (TALVERON::Logger::Instance().isLog(1)) {
        vLog((boost::format("set value new: %s, old: %s  g: %d") % value % stored.strVal % g).str(), 1);
    }
    stored.strVal = value;
    stored.bNew = true;
}

// A source that has its points but has not stored a value yet counts as
// having none: the caller then treats the device as not compensated.
std::uint8_t Compensate::CompChan::u8Get(std::uint16_t g, std::string& out) {
    const List::const_iterator below = viSearchGTab(g, -1);
    if (below == vecSources.end()) return FETCH_NONE;
    const std::uint16_t source = *below;
    const auto stored = mapValues.find(source);
    if (stored == mapValues.end()) return FETCH_NONE;
    if (!stored->second.bNew) return FETCH_OLD;
    out = stored->second.strVal;
    if (TALVERON::Logger::Instance().isLog(1)) {
        vLog((boost::format("%d get value %s from %d") % g % out % source).str(), 1);
    }
    return FETCH_NEW;
}

bool Compensate::CompChan::bTestGListener(std::uint16_t g) const {
    const List::const_iterator it = viSearchGListenerTab(g, 0);
    return it != vecListeners.end() && *it == g;
}

void Compensate::CompChan::vSetAutGListener(std::uint16_t g, std::uint32_t aut) {
    const List::const_iterator it = viSearchGListenerTab(g, 0);
    if (it == vecListeners.end() || *it != g) vecListeners.insert(it, g);
    mapAut[g] = aut;
}

std::uint32_t Compensate::CompChan::u32GetAutGListener(std::uint16_t g) const {
    if (!bTestGListener(g)) return 0;
    const auto aut = mapAut.find(g);
    return aut == mapAut.end() ? 0 : aut->second;
}

void Compensate::CompChan::vDelGListener(std::uint16_t g) {
    const List::const_iterator it = viSearchGListenerTab(g, 0);
    if (it != vecListeners.end() && *it == g) vecListeners.erase(it);
    mapAut.erase(g);
}

void Compensate::CompChan::vReset(std::uint16_t g) {
    const List::const_iterator it = viSearchGTab(g, 0);
    if (it != vecSources.end() && *it == g) {
        if (TALVERON::Logger::Instance().isLog(1)) vLog((boost::format("reset %d") % g).str(), 1);
        vecSources.erase(it);
        mapValues.erase(g);
        mapPoints.erase(g);
    }
    u16CurG = NO_DEVICE;
    if (vecSources.empty()) strChan.clear();
}

void Compensate::CompChan::vLog(const std::string& text, int severity) const {
    TALVERON::Logger& log = TALVERON::Logger::Instance();
    if (log.isLog(severity)) log.Log((boost::format("CompensateChan %s - %s") % strChan % text).str(), severity);
}

// ---- Compensate ----

std::uint8_t Compensate::u8GetPress(std::uint16_t g, std::string& value) {
    try {
        return stPress.u8Get(g, value);
    } catch (const std::exception& e) {
        VEX_THROW_LOG(e, "Compensate::u8GetPress() failed");
    }
}

std::uint8_t Compensate::u8GetTemp(std::uint16_t g, std::string& value) {
    try {
        return stTemp.u8Get(g, value);
    } catch (const std::exception& e) {
        VEX_THROW_LOG(e, "Compensate::u8GetTemp() failed");
    }
}

std::uint8_t Compensate::u8GetR(std::uint16_t g, std::string& value) {
    try {
        return stR.u8Get(g, value);
    } catch (const std::exception& e) {
        VEX_THROW_LOG(e, "Compensate::u8GetR() failed");
    }
}

void Compensate::vSetPress(std::uint16_t g, std::string& value) {
    try {
        stPress.vSet(g, value, 0);
    } catch (const std::exception& e) {
        VEX_THROW_LOG(e, "Compensate::vSetPress() failed");
    }
}

void Compensate::vSetTemp(std::uint16_t g, std::string& value) {
    try {
        stTemp.vSet(g, value, 1);
    } catch (const std::exception& e) {
        VEX_THROW_LOG(e, "Compensate::vSetTemp() failed");
    }
}

void Compensate::vSetR(std::uint16_t g, std::string& value, std::uint8_t decimals) {
    try {
        stR.vSet(g, value, decimals);
    } catch (const std::exception& e) {
        VEX_THROW_LOG(e, "Compensate::vSetR() failed");
    }
}

void Compensate::vSetAutGListenerP(std::uint16_t g, std::uint32_t aut) {
    try {
        stPress.vSetAutGListener(g, aut);
    } catch (const std::exception& e) {
        VEX_THROW_LOG(e, "Compensate::vSetAutGListenerP() failed");
    }
}

void Compensate::vSetAutGListenerT(std::uint16_t g, std::uint32_t aut) {
    try {
        stTemp.vSetAutGListener(g, aut);
    } catch (const std::exception& e) {
        VEX_THROW_LOG(e, "Compensate::vSetAutGListenerT() failed");
    }
}

void Compensate::vReset(std::uint16_t g) {
    try {
        stPress.vReset(g);
        stTemp.vReset(g);
        stR.vReset(g);
    } catch (const std::exception& e) {
        VEX_THROW_LOG(e, "Compensate::vReset() failed");
    }
}

void Compensate::vAddCompList(std::uint16_t g, std::uint8_t m_, std::uint8_t m, std::string& name) {
    try {
        CompChan* chan = name == "*P" ? &stPress : name == "*T" ? &stTemp : name == "*R" ? &stR : nullptr;
        if (chan == nullptr) return;
        chan->vAddMList(g, m_, m);
        chan->vSetChan(name);
    } catch (const std::exception& e) {
        VEX_THROW_LOG(e, "Compensate::vAddCompList() failed");
    }
}

void Compensate::vCPLog(const std::string& text, int severity) const {
    TALVERON::Logger& log = TALVERON::Logger::Instance();
    if (log.isLog(severity)) log.Log("Compensate - " + text, severity);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
