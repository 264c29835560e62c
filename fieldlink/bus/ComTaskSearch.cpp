#include "ComTask.h"

#include "Disp.h"
#include "ExceptionLog.h"
#include "JsonForm.h"

#include <boost/format.hpp>

#include <cstdio>

namespace ZELMARK {
namespace Fieldlink {

using TALVERON::Telegram;

namespace {

// Address ranges of the RTA and the akku phase; the normal phase probes
// the list position itself, which never passes 99.
constexpr unsigned kRtaFirst = 80, kRtaLast = 89;
constexpr unsigned kAkkuFirst = 90, kAkkuLast = 99;

std::string strAddress(unsigned address) {
    char text[8];
    std::snprintf(text, sizeof text, "%02u", address);
    return text;
}

std::string strFill(const char* format, unsigned index) { return (boost::format(format) % index).str(); }

}  // namespace

struct ComTask::SearchState {
    enum Phase { NORMAL, RTA, AKKU, DONE };
    Phase phase = NORMAL;
    std::uint16_t p = 0, g = 0, r = 0;
    std::uint8_t gct = 0;
    std::uint8_t silent = 0;
    std::uint8_t gap = 0;
    unsigned rtaNext = 0, akkuNext = 0;
    std::uint16_t rtaStart = 0, akkuStart = 0;
    bool rtaBegun = false, akkuBegun = false, akkuProbed = false;
    std::uint16_t m = 65535;
    bool rtaProbe = false;
    unsigned address = 0;
};

std::uint8_t ComTask::u8SearchG() {
    SearchState s;
    const Json::Value& gap = jAt(jAt(jAt(jAt(jRoot(), "INI"), "CONFIG"), "CONNECTION"), "CONNECTION_ADDRGAP");
    s.gap = gap.isNull() ? 0 : static_cast<std::uint8_t>(gap.asUInt());
    gList.u16LoopIdx = 0;
    while (s.phase != SearchState::DONE) {
        vProbe(s);
        if (s.phase != SearchState::DONE && s.p > 99) s.phase = SearchState::DONE;
    }
    vEndSearch(s);
    return static_cast<std::uint8_t>(s.m + 1);
}

void ComTask::vProbe(SearchState& s) {
    try {
        vCTLog((boost::format("new VexoraG: %d") % s.p).str(), 1);
        gList.vNew(s.p);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "ComTask::u8SearchG(void) 1 failed");
    }
    gList.u16LoopIdx = s.p;
    const std::string gPath = strFill("$.DATA.G[%d]", s.g);
    const std::string rPath = strFill("$.DATA.RTA[%d]", s.r);
    Telegram* telegram = ptgNewSetTelegram(0);
    unsigned short counter = 0;
    s.rtaProbe = s.phase == SearchState::RTA;
    if (s.phase == SearchState::AKKU) {
        s.address = s.akkuNext++;
        s.akkuProbed = true;
    } else if (s.phase == SearchState::RTA) {
        s.address = s.rtaNext++;
    } else {
        s.address = s.p;
    }
    std::string address = strAddress(s.address);
    gList.vSetNode(s.p, s.rtaProbe ? s.r : s.g, s.rtaProbe);
    VexoraG* g = gList[s.p].get();
    const std::string& nodePath = s.rtaProbe ? rPath : gPath;
    if (!g->bInit(ptPort, address, s.g, &jMaster)) {
        vCTLog((boost::format("VexoraG init failed: %d") % s.p).str(), 1);
        JsonForm::vInstrSetVal(telegram, counter++, nodePath, JsonForm::jGetDeviceNode(DEVICENODE_G, false), 0, false);
        if (!s.rtaProbe) Disp::vDeactivate(telegram, counter, static_cast<std::uint8_t>(s.g), 255, 255);
        ++s.silent;
    } else {
        vCTLog((boost::format("VexoraG init success: %d") % s.p).str(), 1);
        JsonForm::vInstrSetVal(telegram, counter++, nodePath, JsonForm::jGetDeviceNode(DEVICENODE_G, !s.rtaProbe), 0,
                               false);
        if (!s.rtaProbe) ++s.gct;
        if (s.phase == SearchState::AKKU) {
            vCTLog((boost::format("VexoraG is AKKU: %d") % s.p).str(), 1);
            Disp::vAdd(telegram, counter, static_cast<std::uint8_t>(s.g), 255, 255, true);
        } else if (s.rtaProbe) {
            vCTLog((boost::format("VexoraG is RTA: %d") % s.p).str(), 1);
            JsonForm::vInstrSetVal(telegram, counter++, rPath + ".V.VAL", Json::Value(g->VersionString()), 0, false);
            JsonForm::vInstrSetVal(telegram, counter++, rPath + ".ADR", Json::Value("G" + address), 0, false);
            JsonForm::vInstrSetVal(telegram, counter++, rPath + ".GB.VAL", Json::Value("TM418RTA"), 0, false);
        } else {
            vCTLog((boost::format("VexoraG is MEAS: %d") % s.p).str(), 1);
            Disp::vAdd(telegram, counter, static_cast<std::uint8_t>(s.g), 255, 255, false);
        }
        if (g->bCheckDlFlag()) {
            vCTLog((boost::format("VexoraG is Datalogger: %d") % s.p).str(), 1);
            // An instrument that answered as RTA keeps the mark in its own node.
            JsonForm::vInstrSetVal(telegram, counter++, nodePath + ".DL", Json::Value(true), 0, false);
        }
        s.silent = 0;
    }
    ++s.m;
    telegram->sdwDestination |= 3;
    vSetTelegram(s.p);
    if (s.silent > s.gap) {
        vEndPhase(s);
        return;
    }
    ++s.p;
    if (s.rtaProbe) {
        ++s.r;
    } else {
        ++s.g;
    }
    // A phase whose addresses are used up ends as if its run had gone silent.
    if (s.phase == SearchState::RTA && s.rtaNext > kRtaLast) vBeginAkku(s);
    if (s.phase == SearchState::AKKU && s.akkuNext > kAkkuLast) s.phase = SearchState::DONE;
}

// Begins the akku phase at position p, or ends the search when its
// addresses are used up.
void ComTask::vBeginAkku(SearchState& s) {
    s.akkuStart = s.p;
    s.akkuNext = s.g <= kAkkuFirst - 1 ? kAkkuFirst : s.p;
    s.akkuBegun = true;
    s.phase = s.akkuNext > kAkkuLast ? SearchState::DONE : SearchState::AKKU;
}

void ComTask::vEndPhase(SearchState& s) {
    vCTLog((boost::format("Gap: %d > MAXG_GAP") % unsigned(s.silent)).str(), 2);
    const std::uint16_t before = static_cast<std::uint16_t>(s.m - 1);
    try {
        for (unsigned k = 0; k <= s.gap; ++k) {
            const std::uint16_t position = static_cast<std::uint16_t>(s.p - k);
            gList.vReset(position);
            auto* telegram = new Telegram(JsonForm::strDataInstrDelValRaw);
            tgTelegram = telegram;
            unsigned short counter = 0;
            if (s.rtaProbe) {
                JsonForm::vInstrDelVal(telegram, counter++, strFill("$.DATA.RTA[%d]", s.r - k), 0);
            } else {
                JsonForm::vInstrDelVal(telegram, counter++, strFill("$.DATA.G[%d]", s.g - k), 0);
                Disp::vDelete(telegram, counter, static_cast<std::uint8_t>(s.g - k), 255, 255, 0);
            }
            telegram->sdwDestination |= 3;
            vSetTelegram(NO_INSTRUMENT);
            s.m = static_cast<std::uint16_t>(before - k);
            vCTLog(
                (boost::format("VexoraG cGList[%d].reset(), new maxidx %d") % position % static_cast<std::int16_t>(s.m))
                    .str(),
                1);
        }
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "ComTask::u8SearchG(void) 2 failed");
    }
    s.p = static_cast<std::uint16_t>(s.p - s.gap);
    if (s.rtaProbe) {
        s.r = static_cast<std::uint16_t>(s.r - s.gap);
    } else {
        s.g = static_cast<std::uint16_t>(s.g - s.gap);
    }
    s.silent = 0;
    switch (s.phase) {
        case SearchState::AKKU:
            s.phase = SearchState::DONE;
            break;
        case SearchState::RTA:
            vBeginAkku(s);
            break;
        case SearchState::NORMAL:
            s.rtaStart = s.p;
            s.rtaNext = s.g <= kRtaFirst - 1 ? kRtaFirst : s.p;
            s.rtaBegun = true;
            s.phase = SearchState::RTA;
            if (s.rtaNext > kRtaLast) vBeginAkku(s);
            break;
        case SearchState::DONE:
            break;
    }
}

void ComTask::vEndSearch(SearchState& s) {
    gList.u16GIdxMax = s.m;
    vCTLog((boost::format("VexoraG cGList.u16GIdxMax %d") % s.m).str(), 1);
    Telegram* telegram = ptgNewSetTelegram(0);
    JsonForm::vInstrSetVal(telegram, 0, JsonForm::strPthDataGCT, Json::Value(unsigned(s.gct)), 0, false);
    telegram->sdwDestination |= 3;
    vSetTelegram(NO_INSTRUMENT);
    if (!s.akkuProbed && static_cast<std::uint8_t>(s.m + 1) != 0) {
        tgTelegram = Disp::ptDeactivateSVakku(jRoot()).release();
        tgTelegram.tpGet()->sdwDestination |= 3;
        vSetTelegram(NO_INSTRUMENT);
    }
    if (s.rtaBegun && s.akkuBegun) gList.SwapRTA(s.rtaStart, s.akkuStart);
}

void ComTask::vJobInit() {
    const std::uint16_t saved = gList.u16LoopIdx;
    const unsigned end = gList.uWalkEnd();
    unsigned served = 0;
    for (unsigned i = 0; i < end && served < gList.u16Count; ++i) {
        gList.u16LoopIdx = static_cast<std::uint16_t>(i);
        if (!gList.bActive(i)) continue;
        ++served;
        bServe(i, "vJobInit", [this, i] {
            tgTelegram = gList.ptAt(i)->ptgSetTask(255, 255, TASK_INIT, 0);
            gList.u16TgIdx = static_cast<std::uint16_t>(i);
            vCheckError(static_cast<unsigned>(tgTelegram.tpGet()->getID()));
        });
    }
    gList.u16LoopIdx = saved;
    vClearJobs(TASK_INIT);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
