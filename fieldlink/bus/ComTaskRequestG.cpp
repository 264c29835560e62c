#include "ComTask.h"

#include "JsonForm.h"
#include "JsonPath.h"
#include "JsonText.h"

#include <boost/format.hpp>

#include <stdexcept>

namespace ZELMARK {
namespace Fieldlink {

using TALVERON::Telegram;
using TALVERON::JSON::JsonPath;

namespace {

constexpr int kMaxReadBacks = 64;  // bGetProg calls after one programming step

// The instrument index of a path text "G[n]..."; refused unless the list
// has an object there.
std::uint16_t u16InstrumentIndex(const std::string& rest, const ComTask::Geraete& list) {
    if (rest.compare(0, 2, "G[") != 0) throw std::invalid_argument("instrument path without an index");
    const std::size_t close = rest.find(']');
    const std::string digits = rest.substr(2, close == std::string::npos ? 0 : close - 2);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
        throw std::invalid_argument("bad instrument index");
    }
    const unsigned long n = std::stoul(digits);
    if (n >= ComTask::SLOTS || list.ptAt(static_cast<unsigned>(n)) == nullptr) {
        throw std::invalid_argument("no instrument at index " + digits);
    }
    return static_cast<std::uint16_t>(n);
}

std::unique_ptr<Telegram> ptgRequest(const std::string& path, const Json::Value& value) {
    auto request = std::make_unique<Telegram>(JsonForm::strDataInstrSetValRaw);
    JsonForm::vInstrSetVal(request.get(), 0, path, value, 0, false);
    return request;
}

std::string strText(const Json::Value& v) {
    if (!v.isString()) throw std::invalid_argument("value is not a text");
    return v.asString();
}

}  // namespace

std::uint32_t ComTask::u32ProgStep(VexoraG& g, Telegram& request, PROGTASKS task, int destination,
                                   std::uint16_t gidx) {
    tgTelegram = g.ptgSetTask(&request, task);
    tgTelegram.tpGet()->sdwDestination |= destination;
    return uiSetTelegram(gidx);
}

// Reads back what the programming changed; the request flag cannot rise
// meanwhile (the task mutex is held), so the bound only guards against an
// instrument that keeps reporting changes.
void ComTask::vReadBackProg() {
    for (int i = 0; i < kMaxReadBacks && (u32Jobs.load() & CONFIG_BITS) != 0; ++i) bGetProg();
    if ((u32Jobs.load() & CONFIG_BITS) != 0) vCTLog("ProgValue - read-back did not settle", 3);
}

// ---- One instrument ----

void ComTask::vProgG(ProgEntry& e) {
    const std::uint16_t n = u16InstrumentIndex(e.strRest, gList);
    if (bLineHandedOver()) {
        vCTLog("ProgValue - G refused, transparentmode!", 3);
        return;
    }
    gList.u16GPrgIdx = n;
    vCTLog((boost::format("JobProgValue: u16GPrgIdx %d") % n).str(), 1);
    VexoraG* g = gList.ptAt(n);
    if (!g->bCheckActive()) {
        vCTLog("ProgValue - Device not Active!", 4);
        gList.u16GPrgIdx = 100;
        return;
    }
    std::unique_ptr<Telegram> request = ptgRequest(e.strPath, e.jValue);
    vLock(e);
    vCTLog("JobProgValue: " + TALVERON::JSON::toText(request->getRootValue()), 1);
    u32ProgStep(*g, *request, PROGTASK_SELECT, 1, NO_INSTRUMENT);
    e.u32SavedJobs = u32Jobs;
    e.bJobsSaved = true;
    const std::uint32_t r = u32ProgStep(*g, *request, PROGTASK_VALUE, 3, n);
    u32Jobs = r & JOB_BITS;
    if ((r & TASK_MEAS) != 0) vJobMeas();
    vReadBackProg();
    u32ProgStep(*g, *request, PROGTASK_AUTOON, 3, NO_INSTRUMENT);
    e.bLocked = false;  // the answer carries the word with bit 31 clear
    gList.u16ErrIdx = n;
    u32Jobs = e.u32SavedJobs | u32DeferredJobs;
    e.bJobsSaved = false;
    gList.u16GPrgIdx = 100;
    u32DeferredJobs = 0;
}

// ---- Data logger ----

void ComTask::vProgDle(ProgEntry& e) {
    e.strRest = e.strRest.substr(e.strRest.size() > 4 ? 4 : e.strRest.size());
    const std::size_t dot = e.strRest.find('.');
    const std::string key = e.strRest.substr(0, dot);
    const bool programs = key == "ZYK" || key == "ZYKS" || key == "AZV" || key == "AZ" || key == "AZS";
    const bool clock = key == "UZ" || key == "DA";
    if (!programs && !clock && key != "REF" && key != "DT") {
        vCTLog("ProgValue - Error in Path DLE...!", 4);
        return;
    }
    if ((programs || clock || key == "REF") && bLineHandedOver()) {
        vCTLog("ProgValue - DLE refused, transparentmode!", 3);
        return;
    }
    std::string text;
    if (clock) text = strText(e.jValue);  // checked before anything is sent
    vLock(e);
    if (key == "DT") {
        vSendEntries(3, {{e.strPath, e.jValue}, {JsonForm::strPthServStatMeasFile, e.jValue}});
    } else if (key == "UZ" || key == "DA") {
        if (key == "UZ") {
            comTime.vSetSystemTime(text);
        } else {
            comTime.vSetSystemDate(text);
        }
        vJobSetTime();
        vJobSyncTime();
    } else if (key == "REF") {
        vProgRefresh(e, true);
    } else {
        vProgDleAll(e, key);
    }
    vUnlock(e);
}

void ComTask::vProgDleAll(ProgEntry& e, const std::string& key) {
    const std::string format = "$.DATA.G[%d].DLE." + key + ".VAL";
    e.u16SavedLoop = gList.u16LoopIdx;
    e.bLoopSaved = true;
    e.u32SavedJobs = u32Jobs;
    e.bJobsSaved = true;
    gList.u16LoopIdx = 0;
    u32Jobs = 0;
    std::uint8_t active = 0;
    for (unsigned i = 0; i < gList.u16Count && i < SLOTS && active < gList.u16Count; ++i) {
        VexoraG* g = gList.ptAt(i);
        if (g == nullptr || !g->bCheckActive()) continue;
        ++active;
        if (!g->bCheckDlFlag()) continue;
        const auto gidx = static_cast<std::uint16_t>(i);
        gList.u16GPrgIdx = gidx;
        const std::string path = JsonForm::strFillIndices(format, {i});
        std::unique_ptr<Telegram> request = ptgRequest(path, e.jValue);
        vCTLog("ProgValue - DLE - " + path, 1);
        u32ProgStep(*g, *request, PROGTASK_SELECT, 1, NO_INSTRUMENT);
        u32ProgStep(*g, *request, PROGTASK_VALUE, 3, gidx);
        u32ProgStep(*g, *request, PROGTASK_AUTOON, 3, NO_INSTRUMENT);
        vSetJobs(TASK_PROGG);
        vReadBackProg();
    }
    gList.u16LoopIdx = e.u16SavedLoop;
    e.bLoopSaved = false;
    u32Jobs = e.u32SavedJobs;
    e.bJobsSaved = false;
    gList.u16GPrgIdx = 100;
    tgTelegram = ptgGetDataDle();
    tgTelegram.tpGet()->sdwDestination |= 3;
    vSetTelegram(NO_INSTRUMENT);
}

// Re-sends "ACT" and "DL" of the active instruments, reads their device
// settings back and reports the data-logger summary.
void ComTask::vProgRefresh(ProgEntry& e, bool withLog) {
    if (withLog) vCTLog("Zyklusdaten aktualsieren!", 1);
    for (const std::string* format : {&JsonForm::strPthDataGAct, &JsonForm::strPthDataGDl}) {
        for (unsigned i = 0; i < gList.u16Count && i < SLOTS; ++i) {
            if (!gList.bActive(i)) continue;
            const std::string path = JsonForm::strFillIndices(*format, {i});
            if (withLog) vCTLog("Zyklusdaten aktualsieren Pfad:" + path, 1);
            std::vector<const Json::Value*> found;
            JsonPath::Parse(jRoot(), path, &found, nullptr);
            if (!found.empty()) vSendEntries(3, {{path, *found.front()}});
        }
    }
    e.u32SavedJobs = u32Jobs;
    e.bJobsSaved = true;
    u32Jobs = TASK_PROGG;
    vReadBackProg();
    u32Jobs = e.u32SavedJobs;
    e.bJobsSaved = false;
    tgTelegram = ptgGetDataDle();
    tgTelegram.tpGet()->sdwDestination |= 3;
    vSetTelegram(NO_INSTRUMENT);
    vSendEntries(3, {{e.strPath, Json::Value(false)}});
}

// ---- Supply data ----

void ComTask::vProgSv(ProgEntry& e) {
    e.strRest = e.strRest.substr(e.strRest.size() > 3 ? 3 : e.strRest.size());
    const std::size_t dot = e.strRest.find('.');
    const std::string key = e.strRest.substr(0, dot);
    if (key == "REF" && bLineHandedOver()) {
        vCTLog("ProgValue - SV refused, transparentmode!", 3);
        return;
    }
    vLock(e);
    if (key == "REF") vProgRefresh(e, false);
    vUnlock(e);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
