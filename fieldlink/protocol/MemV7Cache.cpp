// The value cache of the memory read-out: counts of decoded values per
// block, the slowest and the oldest device.

#include "MemV7.h"

#include "JsonForm.h"
#include "JsonPath.h"

#include <boost/format.hpp>

#include <algorithm>
#include <limits>

namespace ZELMARK {
namespace Fieldlink {

namespace {

constexpr std::uint16_t kBlockClose = 9999;
constexpr unsigned kOldestMaxAddress = 90;

// Digits only; false for an empty text or a number beyond 64 bits.
bool bDecimal(const std::string& text, std::uint64_t& value) {
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

const Json::Value* jFirst(const Json::Value& root, const std::string& pattern, std::uint16_t gIdx) {
    std::vector<const Json::Value*> out;
    TALVERON::JSON::JsonPath::Parse(root, JsonForm::strFillIndices(pattern, {gIdx}), &out, nullptr);
    return out.empty() ? nullptr : out.front();
}

bool bTrue(const Json::Value* node) { return node != nullptr && node->isBool() && node->asBool(); }

std::string strText(const Json::Value* node) {
    if (node == nullptr || !(node->isString() || node->isNumeric())) return "";
    return node->asString();
}

}  // namespace

MemV7::MemCache::MemCache() { vReset(); }

void MemV7::MemCache::vReset() {
    dqTimeStampTab.assign(1, 0);
    dqCountTab.assign(1, 0);
    strSlowestG.clear();
    strOldestG = "00";
    u64OldestTimeStamp = std::numeric_limits<std::uint64_t>::max();
    u64SlowestCycle = 0;
}

// A recording cycle counts from the number of values ("AZ", when "AZS" is
// set) or from the cycle time ("ZYK" hh:mm:ss, when "ZYKS" is set); a
// device with neither, or with a node missing or unreadable, is not considered.
void MemV7::MemCache::vSearchSlowestG(const std::string& G, std::uint16_t gIdx, TALVERON::JSON::JSONObject* master) {
    if (master == nullptr) return;
    const Json::Value& root = static_cast<const TALVERON::JSON::JSONObject&>(*master).getRootValue();
    std::uint64_t cycle = 0;
    if (bTrue(jFirst(root, JsonForm::strPthDataGDleAZSVal, gIdx))) {
        std::string count = strText(jFirst(root, JsonForm::strPthDataGDleAZVal, gIdx));
        JsonForm::vDelChar(count, '.');
        if (!bDecimal(count, cycle)) return;
    } else if (bTrue(jFirst(root, JsonForm::strPthDataGDleZyksVal, gIdx))) {
        const std::string time = strText(jFirst(root, JsonForm::strPthDataGDleZykVal, gIdx));
        std::uint64_t hh = 0, mm = 0, ss = 0;
        if (time.size() < 8 || !bDecimal(time.substr(0, 2), hh) || !bDecimal(time.substr(3, 2), mm) ||
            !bDecimal(time.substr(6, 2), ss)) {
            return;
        }
        cycle = ((hh * 60 + mm) * 60 + ss) * 1000;
    } else {
        return;
    }
    if (cycle > u64SlowestCycle) {
        u64SlowestCycle = cycle;
        strSlowestG = G;
    }
}

std::int8_t MemV7::MemCache::s8LimitMeasValueCount(TALVERON::Telegram*& tg) {
    if (u32MeasValuesAll <= kLimit) return 0;
    if (dqCountTab.size() < 2 || dqTimeStampTab.size() < 2) return -1;
    u32MeasValuesAll -= std::min<std::uint32_t>(dqCountTab.front(), u32MeasValuesAll);
    dqCountTab.pop_front();
    Json::Value stamp(Json::UInt64(dqTimeStampTab.front()));
    dqTimeStampTab.pop_front();
    JsonForm::vInstrSetVal(tg, 0, JsonForm::strPthServStatMeasLimT, stamp, 0, false);
    return 1;
}

void MemV7::MemCache::vBlockStamp(std::uint64_t stamp) {
    if (dqCountTab.empty() || dqTimeStampTab.empty()) {
        dqCountTab.assign(1, 0);
        dqTimeStampTab.assign(1, 0);
    }
    dqTimeStampTab.back() = stamp > 0 ? stamp - 1 : 0;
    if (dqCountTab.back() > kBlockClose) {
        dqCountTab.push_back(0);
        dqTimeStampTab.push_back(stamp);
    }
}

void MemV7::MemCache::vOldestStamp(const std::string& G, std::uint64_t stamp) {
    std::uint64_t address = 0;
    if (!bDecimal(G, address) || address >= kOldestMaxAddress) return;
    if (stamp < u64OldestTimeStamp) strOldestG = G;
    if (G == strOldestG) u64OldestTimeStamp = stamp;
}

// Without lines of a slowest device no block would ever close and the
// count would wrap: a full block is closed here too, so the limit can
// still drop old blocks.
void MemV7::MemCache::vCount(std::uint64_t stamp) {
    if (dqCountTab.empty() || dqTimeStampTab.empty()) {
        dqCountTab.assign(1, 0);
        dqTimeStampTab.assign(1, 0);
    }
    if (dqCountTab.back() == std::numeric_limits<std::uint16_t>::max()) {
        std::uint64_t& end = dqTimeStampTab.back();
        if (stamp > 0 && stamp - 1 > end) end = stamp - 1;
        dqCountTab.push_back(0);
        dqTimeStampTab.push_back(stamp);
    }
    ++dqCountTab.back();
    ++u32MeasValuesAll;
}

}  // namespace Fieldlink
}  // namespace ZELMARK
