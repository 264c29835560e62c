// One data line of a memory read-out: date, time and one value per
// measuring point, written as row r of the block's MEM entry.

#include "MemV7.h"

#include "JsonForm.h"
#include "Logger.h"

#include <boost/format.hpp>

namespace ZELMARK {
namespace Fieldlink {

namespace {
constexpr unsigned kGpioIntake = 205;
constexpr unsigned kGpioLine = 16;
}  // namespace

bool MemV7::bDecodeLine(std::string& line) {
    vGpio(kGpioLine, 0);
    vGpio(kGpioIntake, 0);
    std::size_t p = 0;
    if (!line.empty() && line[0] == '\r') {
        vMem7Log("Line starts with a CR!", 1);
        p = 1;
    }
    if (p < line.size() && line[p] == '\n') ++p;
    if (p == line.size()) return true;

    std::uint64_t stamp = 0;
    int row = -1;
    for (unsigned k = 0;; ++k) {
        const std::size_t at = line.find(';', p);
        std::string field = line.substr(p, at == std::string::npos ? std::string::npos : at - p);
        vGpio(kGpioIntake, 1);
        bool ok = true;
        if (k == 0) {
            ok = bDecodeDate(field);
        } else if (k == 1) {
            ok = bDecodeTime(field, line, stamp, row);
        } else {
            ok = bDecodeValue(field, k - 2, row, stamp);
        }
        if (!ok) return false;
        vGpio(kGpioIntake, 0);
        if (at == std::string::npos) break;
        p = at + 1;
    }
    vGpio(kGpioIntake, 1);
    vGpio(kGpioLine, 1);
    return true;
}

// Empty: unchanged. "dd.mm.yy": the device's date from now on.
bool MemV7::bDecodeDate(const std::string& field) {
    if (field.empty()) return true;
    if (field.size() == 8 && field[2] == '.' && field[5] == '.') {
        std::string date = field;
        date.insert(6, "20");
        mapDate[strCurG] = date;
        vMem7Log((boost::format("new date %s for G%s") % date % strCurG).str(), 3);
        return true;
    }
    vMem7Log((boost::format("%s is not a date!") % field).str(), 4);
    return false;
}

bool MemV7::bDecodeTime(std::string field, const std::string& line, std::uint64_t& stamp, int& row) {
    const std::size_t dot = field.find('.');
    if (dot == std::string::npos) {
        field += ".000";
    } else if (field.size() - dot == 2) {
        field += "00";
    } else if (field.size() - dot == 3) {
        field += "0";
    }
    const std::string& G = strCurG;
    std::vector<std::string>& times = mapTimes[G];
    times.push_back(field);
    row = static_cast<int>(times.size() - 1);

    std::string text;
    try {
        std::string date = mapDate[G];
        if (date.empty()) {
            vMem7Log("No date in buffer, use current utc date", 4);
            std::string now;
            pctTime->vActTimeDate(now, date, true, false);
        }
        text = date + " " + field;
        stamp = pctTime->u64GetMillis(text);
    } catch (std::exception& e) {
        vMem7Log("bDecodeLine of G" + G + " - MemError pctTime->u64GetMillis(s)!", 4);
        vMem7Log("Info: " + std::string(e.what()) + " ## " + "Timestampstring: " + text, 4);
        pctTime = std::make_unique<TALVERON::CommonComTime>();
        // The rejected line leaves no row behind.
        times.pop_back();
        return false;
    }

    std::uint64_t& last = mapLastTimeStamp[G];
    if (stamp < last) {
        std::string time, date;
        pctTime->vTimeDate(last, time, date);
        vMem7Log("bDecodeLine - MemError Timestampstring: " + text + " of G" + G + " is before last Timestamp!", 4);
        vMem7Log("bDecodeLine - MemError in line " + line, 4);
        vMem7Log("bDecodeLine - MemError generate new date: " + date, 3);
        mapDate[G] = date;
    }
    last = stamp;
    if (!G.empty() && G == mcCache.strSlowestG) mcCache.vBlockStamp(stamp);
    mcCache.vOldestStamp(G, stamp);
    (*pjMemEntry)["DU"][static_cast<Json::ArrayIndex>(row)] = Json::Value(Json::UInt64(stamp));
    return true;
}

bool MemV7::bDecodeValue(std::string field, unsigned idx, int row, std::uint64_t stamp) {
    const auto keys = mapPointKeys.find(strCurG);
    if (keys == mapPointKeys.end() || idx >= keys->second.size()) {
        vMem7Log((boost::format("Error decode line: wrong Measidx %d from G: %s") % idx % strCurG).str(), 4);
        return false;
    }
    const std::string& key = keys->second[idx];
    if (key.empty()) return true;  // a refused column
    bool counted = true;
    if (field.empty() || field == "-") {
        counted = false;
    } else if (field[0] == '"') {
        JsonForm::vReplaceVexoraChars(field);
    } else {
        JsonForm::vComToPoint(field, true);
    }
    Json::Value& entry = *pjMemEntry;
    entry[key][static_cast<Json::ArrayIndex>(row)] = Json::Value(field);
    vCheckForMissingM(entry, key, row - 1);
    if (counted) mcCache.vCount(stamp);
    return true;
}

// Rows that a shorter line left out become "", back to the last row written.
void MemV7::vCheckForMissingM(Json::Value& entry, const std::string& key, int row) {
    if (row < 0) return;
    Json::Value& column = entry[key];
    for (int r = row; r >= 0; --r) {
        Json::Value& cell = column[static_cast<Json::ArrayIndex>(r)];
        if (!cell.isNull()) break;
        cell = Json::Value("");
    }
}

}  // namespace Fieldlink
}  // namespace ZELMARK
