#include "ComTask.h"

#include "JsonForm.h"
#include "JsonPath.h"

#include <boost/format.hpp>
#include <boost/regex.hpp>

#include <stdexcept>

namespace ZELMARK {
namespace Fieldlink {

using TALVERON::Telegram;
using TALVERON::type_pTelegram;
using TALVERON::JSON::JsonPath;

namespace {

// Plain member names and numeric indices only.
const boost::regex kPlainPath(R"(\$(\.[A-Za-z0-9_]+(\[[0-9]{1,5}\])*)+)");

// Cuts the first key off `path` (up to the first "."); without a "." the
// key is the whole text and the path becomes empty.
std::string strCutKey(std::string& path) {
    const std::size_t dot = path.find('.');
    std::string key = path.substr(0, dot);
    path = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    return key;
}

long lAsInteger(const Json::Value& v) {
    if (v.isBool()) return v.asBool() ? 1 : 0;
    if (v.isIntegral()) return static_cast<long>(v.asLargestInt());
    if (v.isDouble()) return static_cast<long>(v.asDouble());
    throw std::invalid_argument("value is not a number");
}

bool bAutWord(const Json::Value& v, std::uint32_t& word) {
    if (v.isUInt()) {
        word = v.asUInt();
        return true;
    }
    if (v.isDouble() && v.asDouble() >= 0 && v.asDouble() <= 4294967295.0) {
        word = static_cast<std::uint32_t>(v.asDouble());
        return true;
    }
    return false;
}

}  // namespace

// ---- Draining the queue ----

void ComTask::vJobProgValue() {
    boost::lock_guard<boost::mutex> lock(mtxTask);
    bProgEvent = false;
    vClearProgInterruption();
    vCTLog("vJobProgValue:vClearInterrupt()", 1);
    type_pTelegram request;
    for (;;) {
        type_pTelegram next;
        if (ptQueue == nullptr || !ptQueue->deQueue(next) || !next) break;
        request = std::move(next);
        vServeRequest(*request);
    }
    vClearJobs(JOB_PROGVALUE);
}

// Each entry stands alone: a refused one is logged and undone, and the
// next one follows.
void ComTask::vServeRequest(Telegram& request) {
    std::vector<const Json::Value*> paths, values;
    JsonPath::Parse(request.getRootValue(), JsonForm::strPthInstrSetPath, &paths, nullptr);
    if (paths.empty()) return;
    JsonPath::Parse(request.getRootValue(), JsonForm::strPthInstrSetVal, &values, nullptr);
    const Json::Value& entries = request.getRootValue()["INST"]["SET"]["VAL"];
    for (Json::ArrayIndex i = 0; i < entries.size(); ++i) {
        const Json::Value& entry = entries[i];
        if (!entry.isObject() || entry["DEST"].isNull() || entry["DEST"]["PATH"].isNull()) continue;
        ProgEntry e;
        try {
            const Json::Value& path = entry["DEST"]["PATH"];
            if (!path.isString()) throw std::invalid_argument("path is not a text");
            if (!entry.isMember("VAL")) throw std::invalid_argument("entry without a value");
            e.strPath = path.asString();
            e.jValue = entry["VAL"];
            if (!boost::regex_match(e.strPath, kPlainPath)) throw std::invalid_argument("malformed path");
            vProgEntry(e);
        } catch (const boost::thread_interrupted&) {
            vUndoEntry(e);
            throw;
        } catch (const std::exception& err) {
            vCTLog((boost::format("ProgValue - entry %d refused: %s") % i % strReason(err)).str(), 4);
            vUndoEntry(e);
        }
    }
}

void ComTask::vProgEntry(ProgEntry& e) {
    e.strRest = e.strPath.substr(2);
    const std::string key = strCutKey(e.strRest);
    if (key == "SERV") {
        vProgServ(e);
    } else if (key == "MEM") {
        vProgMem(e);
    } else if (key == "DATA") {
        const std::string& rest = e.strRest;
        if (rest.compare(0, 1, "G") == 0) {
            vProgG(e);
        } else if (rest.compare(0, 3, "DLE") == 0) {
            vProgDle(e);
        } else if (rest.compare(0, 2, "SV") == 0) {
            vProgSv(e);
        } else if (rest.compare(0, 3, "INI") == 0) {
            vProgIni(e);
        } else if (rest.compare(0, 2, "IP") == 0) {
            vProgIp(e);
        } else {
            vCTLog("ProgValue - Error in Path Data...!", 4);
        }
    } else {
        vCTLog("ProgValue - Telegramm not supported!", 4);
    }
}

// A refused entry leaves the task as a finished one does.
void ComTask::vUndoEntry(ProgEntry& e) {
    if (e.bJobsSaved || gList.u16GPrgIdx < 100) {
        const std::uint32_t base = e.bJobsSaved ? e.u32SavedJobs : u32Jobs.load();
        u32Jobs = base | u32DeferredJobs;
        u32DeferredJobs = 0;
        gList.u16GPrgIdx = 100;
    }
    if (e.bLoopSaved) gList.u16LoopIdx = e.u16SavedLoop;
    if (!e.bLocked) return;
    try {
        vUnlock(e);
    } catch (const std::exception& err) {
        vCTLog("ProgValue - unlock failed: " + strReason(err), 4);
    }
}

// ---- Automatic-input lock ----

void ComTask::vLock(ProgEntry& e) {
    const std::size_t val = e.strPath.rfind("VAL");
    if (val == std::string::npos || val == 0 || e.strPath[val - 1] != '.') return;
    e.strAutPath = e.strPath.substr(0, val - 1) + ".INP.AUT";
    std::vector<const Json::Value*> found;
    JsonPath::Parse(jRoot(), e.strAutPath, &found, nullptr);
    if (found.empty()) return;
    if (!bAutWord(*found.front(), e.u32Aut)) {
        vCTLog("ProgValue - automatic-input word is not a number: " + e.strAutPath, 3);
        return;
    }
    e.jAutFound = *found.front();
    vSendEntries(3, {{e.strAutPath, Json::Value(Json::UInt(e.u32Aut | 0x80000000u))}});
    e.bLocked = true;
}

void ComTask::vSendUnlock(ProgEntry& e) {
    if (!e.bLocked) return;
    vSendEntries(3, {{e.strAutPath, Json::Value(Json::UInt(e.u32Aut & 0x7fffffffu))}});
}

void ComTask::vUnlock(ProgEntry& e) {
    if (!e.bLocked) return;
    e.bLocked = false;
    vSendEntries(3, {{e.strAutPath, Json::Value(Json::UInt(e.u32Aut & 0x7fffffffu))}});
}

// ---- Sending ----

void ComTask::vSendEntries(int destination, const std::vector<std::pair<std::string, Json::Value>>& entries) {
    Telegram* telegram = ptgNewSetTelegram(destination);
    unsigned idx = 0;
    for (const auto& entry : entries) JsonForm::vInstrSetVal(telegram, idx++, entry.first, entry.second, 0, false);
    vSetTelegram(NO_INSTRUMENT);
}

void ComTask::vSendMessage(int number, const std::string& text, TALVERON::MsgTyp typ) {
    type_pTelegram message = Telegram::generateMsgTelegram(1, 2, number, number, text, typ, TALVERON::MsgIconNone,
                                                           TALVERON::MsgSevDebug, -1);
    vSetMsgTelegram(message);
}

// ---- Service requests ----

void ComTask::vProgServ(ProgEntry& e) {
    const std::string second = strCutKey(e.strRest);
    if (second == "STAT") {
        const std::string third = strCutKey(e.strRest);
        if (third != "MEAS") {
            vCTLog("ProgValue - Error in Path SERV.STAT...!", 4);
        } else if (e.strPath == JsonForm::strPthServStatMeasFile) {
            vSendEntries(3, {{e.strPath, e.jValue}, {"$.DATA.DLE.DT.VAL", e.jValue}});
        }
        return;
    }
    if (second != "FCT") {
        vCTLog("ProgValue - Error in Path SERV...!", 4);
        return;
    }
    const std::string third = strCutKey(e.strRest);
    if (third != "STST" && third != "SSQN" && third != "SCQN" && third != "MOQN") {
        vCTLog("ProgValue - Error in Path SERV.FCT...!", 4);
        return;
    }
    if (e.strRest != "VAL") return;
    if (third == "MOQN") {
        bQuandrelMode = lAsInteger(e.jValue) != 0;
        vCTLog(bQuandrelMode ? "ProgValue - Quandrelmode on!" : "ProgValue - Quandrelmode off!", 1);
        vSendEntries(2, {{e.strPath, e.jValue}});
        return;
    }
    if (lAsInteger(e.jValue) == 0) return;
    const std::uint8_t meas = u8MeasStatus;
    if (third == "STST") {
        if (bLineHandedOver()) {
            vCTLog("ProgValue - STST-pressed, but transparentmode!", 3);
            vSendMessage(1009, "Starting Measure failed", TALVERON::MsgTypInfo);
        } else if (meas == MEAS_STOPPED) {
            vSetJobs(TASK_START);
            vSendMessage(898, "Starting Measure...", TALVERON::MsgTypInfo);
        } else if (meas == MEAS_STARTED) {
            vSetJobs(TASK_STOP);
            vSendMessage(897, "Stopping Measure...", TALVERON::MsgTypInfo);
        } else {
            vCTLog("ProgValue - STST-pressed, but allready starting oder stopping!", 3);
        }
        vCTLog("ProgValue - STST-pressed!", 2);
        vSendEntries(2, {{e.strPath, Json::Value(0)}});
        return;
    }
    std::vector<std::pair<std::string, Json::Value>> answer{{e.strPath, Json::Value(0)}};
    if (third == "SSQN") {
        bQuandrelMode = true;
        if (meas == MEAS_STOPPED) {
            vSetJobs(TASK_QUASCAN | TASK_START);
            vSendMessage(898, "Starting Measure...", TALVERON::MsgTypInfo);
            answer.emplace_back(JsonForm::strPthServFctMoqnVal, Json::Value(1));
        } else if (meas == MEAS_STARTED) {
            vSetJobs(TASK_QUASCAN);
        }
        vCTLog("ProgValue - Quandrelstart!", 2);
    } else {
        if (!bQuandrelMode) {
            bQuandrelMode = true;
            answer.emplace_back(JsonForm::strPthServFctMoqnVal, Json::Value(1));
        }
        vSetJobs(TASK_QUASCAN);
        vCTLog("ProgValue - Quandrelscan!", 1);
    }
    vSendEntries(2, answer);
}

// ---- Memory requests ----

void ComTask::vProgMem(ProgEntry& e) {
    vLock(e);
    const std::string key = strCutKey(e.strRest);
    if (key == "DSEL" || key == "SIZE") vSendEntries(Telegram::kDestDatabases, {{e.strPath, e.jValue}});
    if (!e.bLocked) return;
    e.bLocked = false;
    vSendEntries(3, {{e.strAutPath, e.jAutFound}});
}

}  // namespace Fieldlink
}  // namespace ZELMARK
