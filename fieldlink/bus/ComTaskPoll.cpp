#include "ComTask.h"

#include "Alarm.h"
#include "JsonForm.h"

#include <boost/format.hpp>
#include <boost/thread/thread.hpp>

namespace ZELMARK {
namespace Fieldlink {

using TALVERON::Telegram;

namespace {
constexpr std::uint32_t kUnsure = 0x80000000;  // error or no new data
constexpr std::int64_t kStartStopMsPerInstrument = 2000;
}  // namespace

void ComTask::vForEachActive(const char* job, const std::function<void(unsigned, VexoraG&)>& work) {
    const std::uint16_t saved = gList.u16LoopIdx;
    const unsigned end = gList.uWalkEnd();
    unsigned served = 0;
    for (unsigned i = 0; i < end && served < gList.u16Count; ++i) {
        VexoraG* g = gList.ptAt(i);
        if (g == nullptr || !g->bCheckActive()) continue;
        ++served;
        gList.u16LoopIdx = static_cast<std::uint16_t>(i);
        bServe(i, job, [&] { work(i, *g); });
        // Given up on the way (the count fell with it): the next one is due.
        if (!g->bCheckActive()) --served;
    }
    gList.u16LoopIdx = saved;
}

// Runs a job on the instrument and keeps its result in the slot, unsent.
void ComTask::vPark(VexoraG& g, unsigned char m_, unsigned char m, TASKS task) {
    tgTelegram = g.ptgSetTask(m_, m, task, 0);
}

void ComTask::vJobStatus() {
    vClearJobs(TASK_STATUS);
    unsigned started = 0, stopped = 0, considered = 0, served = 0;
    const std::uint16_t saved = gList.u16LoopIdx;
    const unsigned end = gList.uWalkEnd();
    for (unsigned i = 0; i < end && served < gList.u16Count; ++i) {
        vCTLog((boost::format("Get status from %d") % i).str(), 1);
        VexoraG* g = gList.ptAt(i);
        if (g == nullptr || !g->bCheckActive()) continue;
        ++served;
        gList.u16LoopIdx = static_cast<std::uint16_t>(i);
        std::uint32_t word = ERROR_BITS;
        const bool asked = bServe(i, "vJobStatus", [&] {
            tgTelegram = g->ptgSetTask(255, 255, TASK_STATUS, 0);
            Telegram* t = tgTelegram.tpGet();
            t->sdwDestination |= Telegram::kDestMaster;
            word = static_cast<std::uint32_t>(t->getID());
            t->setID(static_cast<int>(word & ~std::uint32_t(TASK_STATUS)));
            vSetTelegram(static_cast<std::uint16_t>(i));
        });
        if (!asked) word = ERROR_BITS;
        const std::uint8_t meas = u8MeasStatus;
        if ((word & TASK_STATUS) != 0) {
            ++started;
            ++considered;
        } else if (meas == MEAS_STARTING && !g->bCheckStartFlag()) {
            // its start failed: the others decide
        } else if (meas == MEAS_STARTED && !g->bCheckStartFlag()) {
            ++considered;
        } else if ((word & ERROR_BITS) == 0) {
            ++stopped;
            ++considered;
        } else {
            vSetJobs(TASK_STATUS);
            vCTLog("Invalid Status - break", 4);
            considered = 0;
            break;
        }
    }
    gList.u16LoopIdx = saved;
    if (considered > 0) vStatusOutcome(started, stopped);
    vStartStopTimeout();
}

void ComTask::vStatusOutcome(unsigned started, unsigned stopped) {
    switch (u8MeasStatus.load()) {
        case MEAS_STOPPED:
            if (started > 0) {
                vSetJobs(TASK_START);
                vCTLog("Status Start detected.", 2);
            }
            break;
        case MEAS_STARTED:
            if (stopped > 0) {
                vSetJobs(TASK_STOP);
                vCTLog("Status Stop detected.", 2);
            }
            break;
        case MEAS_STARTING:
            if (stopped == 0) vAllStarted();
            break;
        case MEAS_STOPPING:
            if (started == 0) vAllStopped();
            break;
        default:
            break;
    }
}

void ComTask::vAllStarted() {
    u8MeasStatus = MEAS_STARTED;
    vSetJobs(TASK_MEMSTART);
    bMemOpen = true;
    monitor.vSetStartLed(true);
    dmMem.vResetMemTime();
    Json::Value adr(Json::arrayValue), dim(Json::arrayValue), kb(Json::arrayValue), name;
    vGetMInfos(adr, dim, kb);
    vGetMName(name);
    const Json::Value now(Json::UInt64(comTime.u64GetActTimeMillis()));
    const std::string meas = "$.SERV.STAT.MEAS";
    Telegram* t = ptgNewSetTelegram(11);
    unsigned n = 0;
    JsonForm::vInstrSetVal(t, n++, "$.SERV.FCT.STST.T", Json::Value("Stop"), 0, false);
    JsonForm::vInstrSetVal(t, n++, "$.SERV.FCT.STST.ID", Json::Value(704), 0, false);
    JsonForm::vInstrSetVal(t, n++, meas + ".ADR", adr, 0, false);
    JsonForm::vInstrSetVal(t, n++, meas + ".DIM", dim, 0, false);
    JsonForm::vInstrSetVal(t, n++, meas + ".KB", kb, 0, false);
    JsonForm::vInstrSetVal(t, n++, meas + ".FILE.VAL", name, 0, false);
    JsonForm::vInstrSetVal(t, n++, meas + ".DTB", Json::Value("START"), 0, false);
    JsonForm::vInstrSetVal(t, n++, meas + ".VAL", Json::Value("START"), 0, false);
    JsonForm::vInstrSetVal(t, n++, meas + ".STAT", now, 0, false);
    JsonForm::vInstrSetVal(t, n++, meas + ".LIMT", now, 0, false);
    JsonForm::vInstrSetVal(t, n++, meas + ".STOT", Json::Value(), 0, false);
    JsonForm::vInstrSetVal(t, n++, meas + ".ID", Json::Value(-1), 0, false);
    vCTLog("All started. Set new Serverstate.", 2);
    vSetTelegram(NO_INSTRUMENT);
}

void ComTask::vAllStopped() {
    if (u8Status == STAT_MEM || bJob(TASK_MEMSTART | TASK_MEMREAD) || bMemOpen) vSetJobs(TASK_MEMSTOP);
    u8MeasStatus = MEAS_STOPPED;
    monitor.vSetStartLed(false);
    vPublishStartStop("Start", 697, "STOP", true);
    vCTLog("All stopped. Set new serverstate.", 2);
    vSetTelegram(NO_INSTRUMENT);
}

// The start-stop function's label and id and the measuring state, into the
// slot (destination 11); with `stopTime` also the stop time.
void ComTask::vPublishStartStop(const char* label, int id, const char* state, bool stopTime) {
    Telegram* t = ptgNewSetTelegram(11);
    JsonForm::vInstrSetVal(t, 0, "$.SERV.FCT.STST.T", Json::Value(label), 0, false);
    JsonForm::vInstrSetVal(t, 1, "$.SERV.FCT.STST.ID", Json::Value(id), 0, false);
    JsonForm::vInstrSetVal(t, 2, "$.SERV.STAT.MEAS.VAL", Json::Value(state), 0, false);
    if (stopTime) {
        JsonForm::vInstrSetVal(t, 3, "$.SERV.STAT.MEAS.STOT", Json::Value(Json::UInt64(comTime.u64GetActTimeMillis())),
                               0, false);
    }
}

void ComTask::vStartStopTimeout() {
    const std::uint8_t meas = u8MeasStatus;
    if (meas != MEAS_STARTING && meas != MEAS_STOPPING) return;
    vClearJobs(CONFIG_BITS & ~std::uint32_t(TASK_PROGG));
    vSetJobs(TASK_STATUS);
    const std::int64_t elapsedMs = as64Timer[TMR_STARTSTOP] / 1000;
    const std::int64_t limitMs = kStartStopMsPerInstrument * std::int64_t(gList.u16Count);
    if (elapsedMs <= limitMs) {
        vCTLog(meas == MEAS_STARTING ? "Starting..." : "Stopping...", 0);
        return;
    }
    if (meas == MEAS_STOPPING) {
        u8MeasStatus = MEAS_STARTED;
        vCTLog("Stopping failed.", 3);
        return;
    }
    u8MeasStatus = MEAS_STOPPED;
    vCTLog("Starting failed.", 3);
    TALVERON::type_pTelegram message =
        Telegram::generateMsgTelegram(1, 2, 1009, 1009, "Starting Measure failed", TALVERON::MsgTypDialog,
                                      TALVERON::MsgIconInfo, TALVERON::MsgSevInfo, -1);
    vSetMsgTelegram(message);
    vPublishStartStop("Start", 697, "STOP", false);
    vSetTelegram(NO_INSTRUMENT);
}

void ComTask::vJobStart() {
    vForEachActive("vJobStart", [this](unsigned i, VexoraG& g) {
        if (g.bCheckMemFlag()) {
            tgTelegram = g.ptgSetTask(255, 255, TASK_MEMBREAK, 0);
            tgTelegram.tpGet()->sdwDestination |= 0x0A;
            vSetTelegram(static_cast<std::uint16_t>(i));
            g.vSetMemFlag(false);
            vClearJobs(TASK_MEMSTOP | TASK_MEMLIMIT);
            // The hand-off may have given the instrument up.
            if (!g.bCheckActive()) return;
        }
        vPark(g, 255, 255, TASK_START);
        g.vSetStartFlag((static_cast<std::uint32_t>(tgTelegram.tpGet()->getID()) & kUnsure) == 0);
    });
    u8MeasStatus = MEAS_STARTING;
    vClearJobs(TASK_START | (CONFIG_BITS & ~std::uint32_t(TASK_PROGG)));
    vSetJobs(TASK_STATUS);
    vResetTimer(TMR_STARTSTOP);
}

void ComTask::vJobStop() {
    if (u8MeasStatus == MEAS_STARTED) {
        vForEachActive("vJobStop", [this](unsigned, VexoraG& g) { vPark(g, 255, 255, TASK_STOP); });
    }
    u8MeasStatus = MEAS_STOPPING;
    vClearJobs(TASK_STOP);
    vSetJobs(TASK_STATUS);
    vResetTimer(TMR_STARTSTOP);
}

void ComTask::vJobMeas() {
    const std::uint16_t saved = gList.u16LoopIdx;
    const unsigned first = gList.u16GPrgIdx < 100 ? gList.u16GPrgIdx : 0;
    std::uint8_t served = 0;
    for (unsigned i = first; i < gList.uWalkEnd(); ++i) {
        gList.u16LoopIdx = static_cast<std::uint16_t>(i);
        VexoraG* g = gList.ptAt(i);
        if (g != nullptr && g->bCheckActive()) {
            ++served;
            bServe(i, "vJobMeas", [&] { vReadMeasured(static_cast<std::uint16_t>(i), *g); });
        }
        boost::this_thread::interruption_point();
        if (bProgEvent || served >= gList.u16Count || gList.u16GPrgIdx < 100 || bJob(TASK_QUASCAN)) break;
    }
    vClearJobs(TASK_MEAS);
    gList.u16LoopIdx = saved;
}

void ComTask::vReadMeasured(std::uint16_t i, VexoraG& g) {
    if (ptAlarm != nullptr) ptAlarm->vReset(i);
    vCTLog((boost::format("Gidx: %d - SetMeasTask") % i).str(), 0);
    tgTelegram = g.ptgSetTask(0, 0, TASK_MEAS, 0);
    tgTelegram.tpGet()->sdwDestination |= Telegram::kDestClients;
    vCTLog((boost::format("Gidx: %d - SetMeasTelegramm") % i).str(), 0);
    vSetTelegram(i);
    if (ptAlarm != nullptr && ptAlarm->bCheck(i)) ptAlarm->vBuzzer(i);
}

void ComTask::vJobSetTime() {
    vForEachActive("vJobSetTime", [this](unsigned, VexoraG& g) { vPark(g, 0, 0, TASK_SETTIME); });
    u16TimePublish = 1;
    vClearJobs(TASK_SETTIME);
}

void ComTask::vJobSyncTime() {
    const std::uint16_t saved = gList.u16LoopIdx;
    for (unsigned i = 0; i < gList.u16Count; ++i) {
        VexoraG* g = gList.ptAt(i);
        if (g == nullptr || !g->bCheckActive()) continue;
        gList.u16LoopIdx = static_cast<std::uint16_t>(i);
        bServe(i, "vJobSyncTime", [&] { vPark(*g, 0, 0, TASK_SYNCTIME); });
        break;
    }
    gList.u16LoopIdx = saved;
    if (u16TimePublish != 0) {
        u16TimePublish = 0;
        std::string time, date;
        comTime.vActTimeDate(time, date, true, false);
        Telegram* t = ptgNewSetTelegram(3);
        JsonForm::vInstrSetVal(t, 0, "$.DATA.DLE.UZ.VAL", Json::Value(time), 0, false);
        JsonForm::vInstrSetVal(t, 1, "$.DATA.DLE.DA.VAL", Json::Value(date), 0, false);
        vSetTelegram(NO_INSTRUMENT);
    } else {
        u16TimePublish = 1;
    }
    vClearJobs(TASK_SYNCTIME);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
