#include "ComTask.h"

#include "Disp.h"
#include "JsonForm.h"

#include <boost/format.hpp>

namespace ZELMARK {
namespace Fieldlink {

using TALVERON::Telegram;

void ComTask::vCheckError(unsigned int word) {
    if ((word & NO_ANSWER) == 0) return;
    const std::uint16_t idx = gList.u16TgIdx;
    VexoraG* g = gList.ptAt(idx);
    if (g == nullptr) {
        vCTLog((boost::format("vCheckError: no instrument at %d") % idx).str(), 3);
    } else if (!g->bIncNoAnswer()) {
        if (gList.u16Count > 0) --gList.u16Count;
        Telegram* telegram = ptgNewSetTelegram(3);
        JsonForm::vInstrSetVal(telegram, 0, gList.strNodePath(idx), JsonForm::jGetDeviceNode(DEVICENODE_G, false), 0,
                               false);
        vSetTelegram(NO_INSTRUMENT);
        if (gList.u16Count == 0) {
            u8Status = STAT_SEARCH;
            vCTLog("All devices gone ?!", 4);
        }
    }
    if (u8Status == STAT_MEM) vResetTimer(TMR_MEAS);
}

void ComTask::vSetServerStatus() {
    Telegram* telegram = ptgNewSetTelegram(3);
    JsonForm::vInstrSetVal(telegram, 0, JsonForm::strPthServStatRdyVal, Json::Value(true), 0, false);
    vSetTelegram(NO_INSTRUMENT);
}

void ComTask::vCheckSVData() {
    if (!monitor.bCheckData(Monitor::MON_TMR_SV_DATA)) return;
    vCTLog("Start SV_DATA", 0);
    static const char* const codes[7] = {"UI", "UW", "UU", "UC", "II", "IO", "T"};
    Telegram* telegram = ptgNewSetTelegram(3);
    unsigned int counter = 0;
    for (int i = 0; i < 7; ++i) {
        long value = 0;
        const std::uint8_t status = monitor.u8MonitorGetSVData(codes[i], &value);
        Disp::vMenSVLine(static_cast<Disp::DISP_DATA>(i), value, status, telegram, counter);
    }
    vSetTelegram(NO_INSTRUMENT);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
