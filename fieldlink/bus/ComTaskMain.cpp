#include "ComTask.h"

#include "EepromSerial.h"
#include "ExceptionLog.h"
#include "JsonForm.h"
#include "ThreadInfo.h"

#include <boost/format.hpp>
#include <boost/thread/thread.hpp>

namespace ZELMARK {
namespace Fieldlink {

using TALVERON::Telegram;
using TALVERON::type_pTelegram;

namespace {

void vSleepMs(unsigned ms) { boost::this_thread::sleep_for(boost::chrono::milliseconds(ms)); }

}  // namespace

void ComTask::vMain() {
    try {
        vStartUp();
        for (;;) {
            vSearch();
            vRunLoop();
            vCTLog("Loopstatus < RUN. Exit and try again.", 3);
        }
    } catch (const boost::thread_interrupted&) {
        vEndThread();
        vCTLog("Thread closed!", 2);
    } catch (std::exception& e) {
        try {
            TALVERON::ExceptionLog logged(e, "ComTask::vMain()-Thread failed", __FILE__, __LINE__);
            type_pTelegram message = Telegram::generateMsgTelegram(1, 2, 0, 0, "LowLevel crashed! Restart webservice!",
                                                                   TALVERON::MsgTypDialog, TALVERON::MsgIconNone,
                                                                   TALVERON::MsgSevWarning, -1);
            vSetMsgTelegram(message);
        } catch (...) {
        }
    }
    std::lock_guard<std::mutex> lock(mtxMaster);
    bBusRunning = false;
}

// ---- Start-up ----

void ComTask::vStartUp() {
    vCTLog("ComTaskThread started " + TALVERON::strThreadIdentity(), 2);
    bTakePendingMaster();
    vReadSerial();
    vLoadSettings();
    std::string version;
    {
        std::lock_guard<std::mutex> lock(mtxMaster);
        version = strVersion;
    }
    if (monitor.bInit(version)) {
        vCTLog("MonitorInit ok!", 0);
    } else {
        vCTLog("Error starting monitor!", 4);
    }
    // vInit set INIT before it started this thread; a master JSON handed
    // over since then is taken at the top of the next pass, so there is no
    // status to wait for here.
    vCTLog("Display.ptInit", 1);
    vHandOnDisplayTelegram(disp.ptInit(jRoot(), version, monitor.GetHardwareRevision(), strSerial));
    std::string ext, shortName;
    if (bGetMName(ext, shortName)) {
        vCTLog((boost::format("SetMname: ext:%s, short:%s") % ext % shortName).str(), 1);
        Telegram* telegram = ptgNewSetTelegram(3);
        JsonForm::vInstrSetVal(telegram, 0, "$.DATA.DLE.DT.VAL", Json::Value(shortName), 0, false);
        JsonForm::vInstrSetVal(telegram, 1, JsonForm::strPthServStatMeasFile, Json::Value(ext), 0, false);
        vSetTelegram(NO_INSTRUMENT);
    }
    vHandOnDisplayTelegram(type_pTelegram(network.ptInit()));
    vHandOnDisplayTelegram(Disp::ptSwitchDhcp(network.bGetDhcp(), false));
    u8Status = STAT_SEARCH;
}

// A failed read leaves the serial empty; the box runs on without it.
void ComTask::vReadSerial() {
    try {
        strSerial = EepromSerial::strRead();
        vCTLog("Serial: " + strSerial, 2);
    } catch (const std::exception& e) {
        strSerial.clear();
        vCTLog(std::string("Read serial failed: ") + e.what(), 4);
    }
}

// Puts a telegram of no instrument into the slot and hands it on to the
// master JSON and the clients.
void ComTask::vHandOnDisplayTelegram(type_pTelegram telegram) {
    if (!telegram) return;
    telegram->sdwDestination |= 3;
    tgTelegram = telegram.release();
    vSetTelegram(NO_INSTRUMENT);
}

void ComTask::vFeedDisplayAtStart() {
    for (int tries = 0; !disp.bSetNewData(jRoot()); ++tries) {
        if (tries >= 100) {
            vCTLog("Display model refuses the data.", 3);
            return;
        }
        vSleepMs(50);
    }
    // A pass that changes nothing leaves no telegram; one the worker has not
    // finished by then is taken by the loop's display tick.
    for (int waits = 1; waits <= 250; ++waits) {
        vSleepMs(20);
        bool ready = false;
        type_pTelegram telegram = disp.ptgGet(ready);
        if (ready) {
            vHandOnDisplayTelegram(std::move(telegram));
            return;
        }
        if (waits >= 5 && !disp.bCheckWorking()) return;
    }
}

// ---- Search ----

void ComTask::vSearch() {
    u8Status = STAT_SEARCH;
    vCTLog("Start G-Search", 2);
    bTakePendingMaster();
    std::uint8_t found = 0;
    while ((found = u8SearchG()) == 0) {
        vCTLog("No device(s) found! Waiting 5s...", 3);
        if (!bTestTransparentMode()) vSleepMs(5000);
        bTakePendingMaster();
    }
    gList.u16Count = found;
    dmMem.vSetMemTimeCount(found);
    vCTLog((boost::format(" %d Device(s) found") % unsigned(found)).str(), 2);
    vCTLog("Start JobInit", 1);
    vRunJob("vJobInit", TASK_INIT, [this] { vJobInit(); });
    vCTLog("GetFirsttime Prog", 1);
    vRunJob("vForceGetProg", 0, [this] { vForceGetProg(); });
    vCTLog("Create DISP", 1);
    vRunJob("Create DISP", 0, [this] { vFeedDisplayAtStart(); });
    vCTLog("Set READY", 1);
    u8Status = STAT_READY;
    vSetServerStatus();
    u8Status = STAT_RUN;
}

// ---- Loop ----

void ComTask::vRunLoop() {
    std::uint8_t slot = 0;
    auto last = std::chrono::steady_clock::now();
    while (u8Status > STAT_READY) {
        bTakePendingMaster();
        vLoopPass(slot);
        vRunJob("display tick", 0, [this] { vDisplayTick(); });
        vSleepPass(last);
    }
}

void ComTask::vLoopPass(std::uint8_t& slot) {
    vCTLog((boost::format("Start Loopslot: %d") % unsigned(slot)).str(), 0);
    if (bJob(TASK_INIT)) vRunJob("vJobInit", TASK_INIT, [this] { vJobInit(); });
    if (bJob(TASK_START)) vRunJob("vJobStart", TASK_START, [this] { vJobStart(); });
    const auto starting = [this] {
        const std::uint8_t meas = u8MeasStatus;
        return meas == MEAS_STARTING || meas == MEAS_STOPPING;
    };
    if (!bConfigChange || starting()) {
        bool statusRan = false;
        if (!bJob(TASK_QUASCAN) && !bProgEvent) {
            if (bJob(TASK_STOP)) vRunJob("vJobStop", TASK_STOP, [this] { vJobStop(); });
            if (bJob(TASK_STATUS)) {
                vRunJob("vJobStatus", TASK_STATUS, [this] { vJobStatus(); });
                statusRan = true;
            }
        }
        if (starting() && !statusRan) vRunJob("vJobStatus", TASK_STATUS, [this] { vJobStatus(); });
    }
    if (bJob(JOB_PROGVALUE)) {
        vRunJob("vJobProgValue", 0, [this] { vJobProgValue(); });
    } else if (gList.u16ErrIdx < 100) {
        vPollError();
    } else if (bJob(TASK_QUASCAN)) {
        vRunJob("vJobQuanScan", TASK_QUASCAN, [this] { vJobQuanScan(); });
        if (slot > 4) slot = 1;
    } else if (bConfigChange && u8MeasStatus == MEAS_STOPPED) {
        vStepP();
        if (slot > 3) slot = 1;
    } else {
        vSlot(slot);
    }
}

void ComTask::vSlot(std::uint8_t& slot) {
    switch (slot) {
        case 0:
            slot = 1;
            return;
        case 1:
            if (bJob(TASK_MEAS)) vRunJob("vJobMeas", TASK_MEAS, [this] { vJobMeas(); });
            slot = 2;
            return;
        case 2:
            if (bJob(TASK_SETTIME)) {
                vRunJob("vJobSetTime", TASK_SETTIME, [this] { vJobSetTime(); });
            } else {
                if (bJob(TASK_SYNCTIME)) vRunJob("vJobSyncTime", TASK_SYNCTIME, [this] { vJobSyncTime(); });
                slot = 3;
            }
            break;
        case 3:
            if (bJob(TASK_MEMSTART)) {
                vRunJob("vJobMem", TASK_MEMSTART, [this] { vJobMem(); });
                vRunJob("vJobMemLimit", 0, [this] { vJobMemLimit(); });
            } else {
                if (bJob(TASK_MEMREAD | TASK_MEMSTOP)) vRunJob("vJobMem", 0, [this] { vJobMem(); });
                vRunJob("vJobMemLimit", 0, [this] { vJobMemLimit(); });
                slot = 4;
            }
            break;
        case 4:
            vStepP();
            slot = 1;
            break;
        default:
            vCTLog((boost::format("Wrong Taskslot: %d") % unsigned(slot)).str(), 4);
            slot = 1;
            return;
    }
    vCTLog((boost::format("Next Taskslot: %d") % unsigned(slot)).str(), 1);
}

void ComTask::vStepP() {
    bool ran = false;
    vRunJob("bGetProg", 0, [this, &ran] { ran = bGetProg(); });
    if (!ran && bJob(TASK_MEAS)) vRunJob("vJobMeas", TASK_MEAS, [this] { vJobMeas(); });
    std::uint32_t jobs = 0;
    bConfigChange = gList.bConfigchange(jobs);
    vSetJobs(jobs);
}

// One protocol error of the instrument at the error-poll index, as a user
// message; an instrument without one (or no longer active) ends the poll.
void ComTask::vPollError() {
    const std::uint16_t idx = gList.u16ErrIdx;
    VexoraG* g = gList.ptAt(idx);
    unsigned code = 0;
    if (g == nullptr || !g->bCheckActive() || !bServe(idx, "vPollError", [&] { code = g->uiGetVexError(); }) ||
        code == 0) {
        gList.u16ErrIdx = 100;
        return;
    }
    type_pTelegram message =
        Telegram::generateMsgTelegram(1, 2, static_cast<int>(code), static_cast<int>(code), "Error...",
                                      TALVERON::MsgTypDialog, TALVERON::MsgIconNone, TALVERON::MsgSevDebug, -1);
    vSetMsgTelegram(message);
}

void ComTask::vDisplayTick() {
    const bool tick = as64Timer[TMR_DISP] > 4000 * 1000 + 999 && !bConfigChange && !bJob(TASK_QUASCAN);
    if (tick) vResetTimer(TMR_DISP);
    if (u8MeasStatus != MEAS_STOPPED) {
        if (tick) vCheckSVData();
        return;
    }
    bool ready = false;
    type_pTelegram telegram = disp.ptgGet(ready);
    if (ready && telegram) {
        vHandOnDisplayTelegram(std::move(telegram));
        vCTLog("Got new displaydata", 1);
    }
    const bool handedOver = bTestTransparentMode();
    if (!tick) return;
    if (!handedOver) {
        vCTLog("Refresh displaydata", 1);
        disp.bSetNewData(jRoot());
        if (monitor.bGetStatus(Monitor::MON_STAT_SSID_CHANGED)) {
            std::string ssid;
            monitor.vGetSSID(ssid);
            vCTLog("Got new ssid: " + ssid, 1);
            monitor.vSetStatus(Monitor::MON_STAT_SSID_ACK);
            Telegram* message = ptgNewSetTelegram(3);
            JsonForm::vInstrSetVal(message, 0, JsonForm::strPthServNetSSID, Json::Value(ssid), 0, false);
            vSetTelegram(NO_INSTRUMENT);
        }
    }
    vCheckSVData();
}

void ComTask::vSleepPass(std::chrono::steady_clock::time_point& last) {
    const auto now = std::chrono::steady_clock::now();
    boost::posix_time::time_duration elapsed =
        boost::posix_time::microseconds(std::chrono::duration_cast<std::chrono::microseconds>(now - last).count());
    last = now;
    const std::uint64_t ns = U64Timer(elapsed);
    if (ns == 0) {
        boost::this_thread::interruption_point();
    } else {
        boost::this_thread::sleep_for(boost::chrono::nanoseconds(ns));
    }
}

// ---- Containment and end ----

void ComTask::vRunJob(const char* name, std::uint32_t bits, const std::function<void()>& job) {
    const std::uint16_t loop = gList.u16LoopIdx;
    try {
        job();
    } catch (const std::exception& e) {
        vCTLog(std::string(name) + " failed: " + strReason(e), 4);
        gList.u16LoopIdx = loop;
        vClearJobs(bits);
    }
}

bool ComTask::bServe(unsigned idx, const char* job, const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        vCTLog((boost::format("%s Gidx %d failed: %s") % job % idx % strReason(e)).str(), 4);
        return false;
    }
}

void ComTask::vEndThread() {
    gList.vDeleteAll();
    as64Timer.fill(0);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
