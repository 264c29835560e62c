#include "ComTask.h"

#include "JsonForm.h"
#include "JsonPath.h"

#include <boost/format.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <limits>
#include <mutex>
#include <regex>
#include <vector>

namespace ZELMARK {
namespace Fieldlink {

using TALVERON::Telegram;
using TALVERON::JSON::JsonPath;

namespace {

const std::regex kNumbering("([~][0-9]+$)");

std::string strText(const Json::Value& v) { return v.isConvertibleTo(Json::stringValue) ? v.asString() : ""; }

// Splits "name~12" into "name" and 12. A suffix too long for a number is
// no numbering: the text stays whole and the number 0.
std::string strStripNumbering(const std::string& text, unsigned long long* number) {
    std::smatch match;
    if (!std::regex_search(text, match, kNumbering)) return text;
    const std::string digits = match.str(1).substr(1);
    unsigned long long value = 0;
    for (char c : digits) {
        const unsigned d = static_cast<unsigned>(c - '0');
        if (value > (std::numeric_limits<unsigned long long>::max() - d) / 10) return text;
        value = value * 10 + d;
    }
    if (number != nullptr) *number = value;
    return text.substr(0, static_cast<std::size_t>(match.position(1)));
}

const Json::Value* ptFirst(const Json::Value& root, const std::string& path) {
    std::vector<const Json::Value*> found;
    JsonPath::Parse(root, path, &found, nullptr);
    return found.empty() ? nullptr : found.front();
}

}  // namespace

// ---- Lookups ----

void ComTask::vGetMInfos(Json::Value& adr, Json::Value& dim, Json::Value& kb) {
    if (gList.u16Count == 0) return;
    const Json::Value root = jRoot();
    const Json::Value& devices = jAt(jAt(root, "DATA"), "G");
    unsigned n = 0, active = 0;
    for (unsigned g = 0; active < gList.u16Count && g < gList.uWalkEnd(); ++g) {
        VexoraG* dev = gList.ptAt(g);
        if (dev == nullptr || !dev->bCheckActive()) continue;
        ++active;
        if (!dev->bCheckStartFlag() || !devices.isArray() || g >= devices.size()) continue;
        const Json::Value& connectors = jAt(devices[g], "M_");
        for (Json::ArrayIndex c = 0; connectors.isArray() && c < connectors.size(); ++c) {
            const Json::Value& act = jAt(connectors[c], "ACT");
            if (act.isNull()) break;
            if (!(act.isBool() && act.asBool())) continue;
            const Json::Value& channels = jAt(connectors[c], "M");
            for (Json::ArrayIndex m = 0; channels.isArray() && m < channels.size(); ++m) {
                const Json::Value& ch = channels[m];
                const Json::Value& on = jAt(ch, "ACT");
                if (on.isNull()) break;
                if (!(on.isBool() && on.asBool())) continue;
                adr[n] = jAt(ch, "ADR");
                dim[n] = jAt(jAt(jAt(ch, "BE"), "DIM"), "VAL");
                kb[n] = jAt(jAt(jAt(ch, "BEZ"), "KB"), "VAL");
                ++n;
            }
        }
    }
}

// The caller's document, copied under its lock.
static Json::Value jCallerCopy(TALVERON::JSON::JSONObject* doc) {
    if (doc == nullptr) return Json::Value();
    std::lock_guard<std::mutex> lock(doc->getMutex());
    return static_cast<const TALVERON::JSON::JSONObject&>(*doc).getRootValue();
}

void ComTask::vGetMName(Json::Value& name) {
    const Json::Value root = jCallerCopy(ptMasterDoc.load());
    const Json::Value* given = ptFirst(root, "$.DATA.DLE.DT.VAL");
    name = given != nullptr ? *given : Json::Value("VEXORA740");
    const std::string base = strText(name);
    const Json::Value* last = ptFirst(root, JsonForm::strPthServStatMeasFile);
    unsigned long long number = 0;
    const std::string file = strStripNumbering(last != nullptr ? strText(*last) : "", &number);
    if (file == base) name = base + "~" + std::to_string(number + 1);
}

bool ComTask::bGetMName(std::string& ext, std::string& shortName) {
    const Json::Value root = jCallerCopy(ptMasterDoc.load());
    std::vector<const Json::Value*> files;
    JsonPath::Parse(root, "$.MEM.MTAB[*].FILE", &files, nullptr);
    if (files.empty()) return false;
    ext = strText(*files.back());
    shortName = strStripNumbering(ext, nullptr);
    return true;
}

void ComTask::vDatabaseGetDest(unsigned int n, std::string& dest) {
    const Json::Value* list = ptFirst(jRoot(), "$.DATA.INI.DTBS.DUNC.UNC");
    dest = list != nullptr && list->isArray() && n < list->size() ? strText((*list)[n]) : "";
}

// ---- Programming-data reads ----

void ComTask::vProgWalk(std::uint32_t task, unsigned char m_, unsigned char m) {
    vProgWalkWith(task, false, [this, task, m_, m](unsigned i, VexoraG& g) {
        tgTelegram = g.ptgSetTask(m_, m, static_cast<TASKS>(task), 0);
        tgTelegram.tpGet()->sdwDestination |= 3;
        vSetTelegram(static_cast<std::uint16_t>(i));
    });
}

// The walk the seven jobs share. A walk that gives way early leaves its bit
// set, so the instruments not reached are read at the next pass.
void ComTask::vProgWalkWith(std::uint32_t task, bool announce, const std::function<void(unsigned, VexoraG&)>& read) {
    vClearJobs(task);
    const std::uint16_t saved = gList.u16LoopIdx;
    unsigned served = 0;
    for (unsigned i = gList.u16GPrgIdx < 100 ? gList.u16GPrgIdx : 0; i < gList.uWalkEnd(); ++i) {
        gList.u16LoopIdx = static_cast<std::uint16_t>(i);
        VexoraG* g = gList.ptAt(i);
        if (g != nullptr && g->bCheckActive()) {
            ++served;
            if (announce) vCTLog((boost::format("vJobProgG Gidx: %d") % i).str(), 1);
            if (!bConfigChange || g->bCheckKonfigFlags(task)) {
                g->vDelKonfigFlags(task);
                bServe(i, "vProgWalk", [&] { read(i, *g); });
                if (!g->bCheckActive()) --served;
            }
        }
        boost::this_thread::interruption_point();
        if (served >= gList.u16Count || gList.u16GPrgIdx < 100) break;
        if (bProgEvent || bJob(TASK_QUASCAN)) {
            if (bLaterActive(i)) vSetJobs(task);
            break;
        }
    }
    gList.u16LoopIdx = saved;
}

bool ComTask::bLaterActive(unsigned i) const {
    for (unsigned k = i + 1; k < gList.uWalkEnd(); ++k)
        if (gList.bActive(k)) return true;
    return false;
}

void ComTask::vJobProgG() {
    vProgWalkWith(TASK_PROGG, true, [this](unsigned i, VexoraG& g) {
        vCTLog((boost::format("Gidx: %d - SetProgGTask") % i).str(), 1);
        tgTelegram = g.ptgSetTask(0xff, 0xff, TASK_PROGG, 0);
        tgTelegram.tpGet()->sdwDestination |= 3;
        vSetTelegram(static_cast<std::uint16_t>(i));
    });
    monitor.vUpdateData(&jMaster, Monitor::MON_UPD_G);
    vReadAkku();
    vResetTimer(TMR_PROGG);
    vCTLog("End vJobProgG", 1);
}

// Battery data when an active instrument of the list is an akku instrument,
// wherever the search and the RTA swap put it.
void ComTask::vReadAkku() {
    bool akku = false;
    for (unsigned i = 0; i < gList.uWalkEnd() && !akku; ++i) {
        VexoraG* g = gList.ptAt(i);
        akku = g != nullptr && g->bCheckActive() && g->bCheckAkkuFlag();
    }
    vCTLog((boost::format("vJobProgG akkuflag:%d") % akku).str(), 1);
    if (!akku) return;
    TALVERON::type_pTelegram battery = Disp::ptgGetAkkuCalculation(jRoot());
    if (!battery) return;
    battery->sdwDestination |= 3;
    tgTelegram = battery.release();
    vSetTelegram(NO_INSTRUMENT);
    vCTLog("Got new akkudata", 1);
}

void ComTask::vJobProgM_() {
    vProgWalkWith(TASK_PROGM_, false, [this](unsigned i, VexoraG& g) {
        vCTLog((boost::format("Gidx: %d - SetProgM_Task") % i).str(), 0);
        tgTelegram = g.ptgSetTask(0, 0xff, TASK_PROGM_, 0);
        tgTelegram.tpGet()->sdwDestination |= 3;
        vCTLog((boost::format("Gidx: %d - SetProgM_Telegramm") % i).str(), 0);
        vSetTelegram(static_cast<std::uint16_t>(i));
    });
}

void ComTask::vJobProgM_I() {
    vProgWalkWith(TASK_PROGM_I, false, [this](unsigned i, VexoraG& g) { vReadInputs(i, g); });
}

// One read per active connector of the instrument's node.
void ComTask::vReadInputs(unsigned i, VexoraG& g) {
    const Json::Value root = jRoot();
    std::vector<const Json::Value*> found;
    JsonPath::Parse(root, gList.strNodePath(static_cast<std::uint16_t>(i)) + ".M_[?(@.ACT == true)].ADR", &found,
                    nullptr);
    for (const Json::Value* adr : found) {
        boost::this_thread::interruption_point();
        if (bProgEvent || gList.u16Count == 0 || gList.u16GPrgIdx < 100 || bJob(TASK_QUASCAN)) return;
        const std::string text = strText(*adr);
        unsigned number = 0;
        if (!bConnectorNumber(text, number)) {
            vCTLog((boost::format("Gidx: %d - connector address '%s' skipped") % i % text).str(), 3);
            continue;
        }
        vCTLog((boost::format("Gidx/bidx: %d/%d - SetProgM_ITask") % i % number).str(), 0);
        tgTelegram = g.ptgSetTask(static_cast<unsigned char>(number & 0xff), 0xff, TASK_PROGM_I, 0);
        Telegram* t = tgTelegram.tpGet();
        t->sdwDestination |= 3;
        vCTLog((boost::format("Gidx/bidx: %d/%d - SetProgM_ITelegramm") % i % number).str(), 0);
        // A failed read counts against the instrument in the no-answer check.
        const bool failed = (static_cast<std::uint32_t>(t->getID()) & ERROR_BITS) != 0;
        const std::uint32_t result = uiSetTelegram(failed ? static_cast<std::uint16_t>(i) : NO_INSTRUMENT);
        if ((result & 0x4e0000) != 0 || !g.bCheckActive()) return;
    }
}

// "M_ 3" style addresses: the decimal number from the fourth character on.
bool ComTask::bConnectorNumber(const std::string& address, unsigned& number) {
    if (address.size() <= 3) return false;
    unsigned value = 0;
    for (std::size_t k = 3; k < address.size(); ++k) {
        const char c = address[k];
        if (c < '0' || c > '9' || value > 1000) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    number = value;
    return true;
}

void ComTask::vJobProgM() {
    vProgWalkWith(TASK_PROGM, false, [this](unsigned i, VexoraG& g) {
        vCTLog((boost::format("Gidx: %d - SetProgMTask") % i).str(), 0);
        tgTelegram = g.ptgSetTask(0, 0, TASK_PROGM, 0);
        tgTelegram.tpGet()->sdwDestination |= 3;
        vCTLog((boost::format("Gidx: %d - SetProgMTelegramm") % i).str(), 0);
        vSetTelegram(static_cast<std::uint16_t>(i));
        vChannelTable(static_cast<std::uint16_t>(i));
    });
    vResetTimer(TMR_PROGM);
}

// The channel list of the instrument's node: "- - -", "0.0", then "c.n" of
// every active channel of an active connector.
void ComTask::vChannelTable(std::uint16_t i) {
    const std::string node = gList.strNodePath(i);
    std::vector<const Json::Value*> found;
    JsonPath::Parse(jRoot(), node + ".M_[?(@.ACT == true)].M[?(@.ACT == true)].ADR", &found, nullptr);
    Json::Value table(Json::arrayValue);
    table.append("- - -");
    table.append("0.0");
    for (const Json::Value* adr : found) {
        std::string text = strText(*adr);
        text = text.size() > 3 ? text.substr(3) : "";
        std::replace(text.begin(), text.end(), '_', '.');
        if (text != "0.0") table.append(text);
    }
    Telegram* t = ptgNewSetTelegram(3);
    JsonForm::vInstrSetVal(t, 0, node + ".BTAB", table, 0, false);
    JsonForm::vInstrSetVal(t, 1, node + ".MACT", Json::Value(Json::UInt(found.size())), 0, false);
    vCTLog((boost::format("Gidx: %d - SetProgMBezChanTab") % i).str(), 0);
    vSetTelegram(NO_INSTRUMENT);
}

void ComTask::vJobSensorMenu() {
    vProgWalkWith(TASK_SENSORMENU, false, [this](unsigned i, VexoraG& g) {
        vCTLog((boost::format("Gidx: %d - SetSensorMTask") % i).str(), 0);
        tgTelegram = g.ptgSetTask(0, 0xff, TASK_SENSORMENU, 0);
        tgTelegram.tpGet()->sdwDestination |= 3;
        vCTLog((boost::format("Gidx: %d - SetSensorMTelegramm") % i).str(), 0);
        vSetTelegram(static_cast<std::uint16_t>(i));
    });
    vResetTimer(TMR_SENSM);
}

void ComTask::vJobProgA_() {
    vProgWalkWith(TASK_PROGA_, false, [this](unsigned i, VexoraG& g) {
        tgTelegram = g.ptgSetTask(0, 0xff, TASK_PROGA_, 0);
        tgTelegram.tpGet()->sdwDestination |= 3;
        vCTLog((boost::format("Gidx: %d - SetProgA_Telegramm") % i).str(), 0);
        vSetTelegram(static_cast<std::uint16_t>(i));
    });
}

void ComTask::vJobProgA() {
    vProgWalkWith(TASK_PROGA, false, [this](unsigned i, VexoraG& g) {
        tgTelegram = g.ptgSetTask(0, 0, TASK_PROGA, 0);
        tgTelegram.tpGet()->sdwDestination |= 3;
        vCTLog((boost::format("Gidx: %d - SetProgATelegramm") % i).str(), 0);
        vSetTelegram(static_cast<std::uint16_t>(i));
    });
    vResetTimer(TMR_PROGA);
}

bool ComTask::bGetProg() {
    vCTLog((boost::format("vGetProg. Pe:%d") % bProgEvent.load()).str(), 1);
    if (bProgEvent) return false;
    bool ran = false;
    if (bJob(TASK_PROGG)) {
        vJobProgG();
        ran = true;
        if (bProgEvent) return true;
    }
    bool again = false;
    if (bJob(TASK_PROGM_)) {
        vJobProgM_();
        ran = true;
        if (bProgEvent) return true;
        again = bJob(TASK_PROGM_);
    }
    if (!again) {
        if (bJob(TASK_PROGM_I)) {
            vJobProgM_I();
            ran = true;
            if (bProgEvent) return true;
        }
        if (bJob(TASK_PROGM)) {
            vJobProgM();
            ran = true;
            if (bProgEvent) return true;
        }
        if (bJob(TASK_SENSORMENU)) {
            vJobSensorMenu();
            if (bProgEvent) return ran;
        }
    }
    if (bJob(TASK_PROGA_)) {
        vJobProgA_();
        ran = true;
        if (bProgEvent) return true;
    }
    if (bJob(TASK_PROGA)) {
        vJobProgA();
        return true;
    }
    return ran;
}

void ComTask::vForceGetProg() {
    vCTLog("vForceGetProg...", 1);
    bConfigChangeSuppress = true;
    vJobProgG();
    vJobProgM_();
    vJobProgM_I();
    vJobProgM();
    vJobSensorMenu();
    vJobProgA_();
    vJobProgA();
    bConfigChangeSuppress = false;
}

}  // namespace Fieldlink
}  // namespace ZELMARK
