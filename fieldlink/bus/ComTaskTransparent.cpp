#include "ComTask.h"

#include "CommandRunner.h"
#include "JsonForm.h"
#include "Logger.h"

#include <boost/format.hpp>
#include <boost/thread/thread.hpp>

#include <sstream>

namespace ZELMARK {
namespace Fieldlink {

using TALVERON::Telegram;
using TALVERON::type_pTelegram;

namespace {

constexpr unsigned kPollMs = 200;
constexpr int kDisplayWaits = 10;    // passes the hand-over waits for the display model
constexpr int kReminderPasses = 20;  // idle passes between two reminders
constexpr unsigned kUpdatePollMs = 5000;

void vSleepMs(unsigned ms) { boost::this_thread::sleep_for(boost::chrono::milliseconds(ms)); }

int iRun(const std::vector<std::string>& argv) { return TALVERON::defaultCommandRunner()->run(argv).iExitCode; }

std::string strJoin(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& a : argv) text += (text.empty() ? "" : " ") + a;
    return text;
}

}  // namespace

// ---- Outside programs ----

// Only what this object started is stopped again.
ComTask::QndrlChild::~QndrlChild() {
    try {
        if (bStarted) vKill();
    } catch (...) {
    }
}

void ComTask::QndrlChild::vKill() {
    for (const char* program : {"protocol_V7", "transparent_mode"}) {
        const std::vector<std::string> argv{"sudo", "/usr/bin/killall", program};
        iRun(argv);
        vQDLog(strJoin(argv), 1);
    }
    bTranspMode = false;
}

// True when the unit restarted and systemd does not report it dead.
bool ComTask::QndrlChild::bStartService(const std::string& unit) {
    const std::vector<std::string> restart{"sudo", "systemctl", "restart", unit};
    vQDLog(strJoin(restart), 1);
    bStarted = true;
    if (iRun(restart) != 0) {
        vQDLog(strJoin(restart) + "... failed!", 4);
        return false;
    }
    const std::vector<std::string> status{"sudo", "systemctl", "status", unit};
    vQDLog(strJoin(status) + " | grep dead", 1);
    std::istringstream out(TALVERON::defaultCommandRunner()->run(status).strOutput);
    std::string line, dead;
    while (dead.empty() && std::getline(out, line)) {
        if (line.find("dead") != std::string::npos) dead = line.substr(0, 31);
    }
    vQDLog("grep dead: " + dead, 1);
    return dead.empty();
}

bool ComTask::QndrlChild::bStartProtocolV7() {
    vKill();
    vQDLog("Start Protocol_V7", 1);
    return bStartService(sQdMode);
}

bool ComTask::QndrlChild::bStartTransMode() {
    vKill();
    vQDLog("Start Transparent_mode", 1);
    bTranspMode = bStartService(sTranspMode);
    return bTranspMode;
}

void ComTask::QndrlChild::vQDLog(const std::string& text, int severity) {
    TALVERON::Logger::Instance().Log(
        (boost::format("QndrlChild - TranspMode: %d - ") % (bTranspMode ? 1 : 0)).str() + text, severity);
}

// ---- Hand-overs ----

bool ComTask::bTestTransparentMode() {
    const std::uint32_t status = monitor.u32GetStatus();
    if (status != u32LastMonStatus) {
        vCTLog((boost::format("Monitorstatus: %x") % status).str(), 1);
        u32LastMonStatus = status;
    }
    if (qndrl.bStartTransp) {
        qndrl.bStartTransp = false;
        monitor.vSetStatus(Monitor::MON_STAT_TRANSPARENT_REQ);
    }
    if (monitor.bGetStatus(Monitor::MON_STAT_FW_UPDATE_REQ)) {
        vUpdateHandOver();
        return true;
    }
    if (monitor.bGetStatus(Monitor::MON_STAT_TRANSPARENT_REQ)) {
        vTransparentHandOver();
        return true;
    }
    return false;
}

void ComTask::vTransparentHandOver() {
    vCTLog("Close comport for transparentmode!", 2);
    if (ptPort != nullptr) ptPort->vClose();
    bLineAway = true;
    if (!qndrl.bStartTransMode()) vCTLog("Faild to start Transparentmode", 4);
    monitor.vSetStatus(Monitor::MON_STAT_TRANSPARENT_ACTIVE);
    vSendEntries(3, {{"$.DATA.INI.TR.VAL", Json::Value(true)}});
    vSendMessage(0, "Transparentmode on!", TALVERON::MsgTypDialog);
    if (!disp.vSetTransparentMode(true)) vCTLog("Display model busy, transparent mode not shown", 3);
    vWaitDisplayData();

    int idle = 0;
    while (monitor.bGetStatus(Monitor::MON_STAT_TRANSPARENT_REQ)) {
        vSleepMs(kPollMs);
        vRunJob("vCheckSVData", 0, [this] { vCheckSVData(); });
        if (bProgEvent) {
            vRunJob("vJobProgValue", 0, [this] { vJobProgValue(); });
        } else if (++idle > kReminderPasses) {
            vSendMessage(0, "Transparentmode on!", TALVERON::MsgTypInfo);
            idle = 0;
        }
    }

    boost::lock_guard<boost::mutex> lock(mtxTask);
    if (ptPort != nullptr) ptPort->vReconnect();
    bLineAway = false;
    monitor.vDelStatus(Monitor::MON_STAT_TRANSPARENT_ACTIVE);
    if (!qndrl.bStartProtocolV7()) vCTLog("Faild to start ProtocolV7", 4);
    if (!disp.vSetTransparentMode(false)) vCTLog("Display model busy, transparent mode not cleared", 3);
    vRunJob("vJobInit", TASK_INIT, [this] { vJobInit(); });
    vRunJob("vForceGetProg", 0, [this] { vForceGetProg(); });
    vSendMessage(0, "Transparentmode off!", TALVERON::MsgTypDialog);
    vSendEntries(3, {{"$.DATA.INI.TR.VAL", Json::Value(false)}});
}

// The display model's telegram for the new mode, waited for a bounded time.
void ComTask::vWaitDisplayData() {
    for (int wait = 0; wait < kDisplayWaits; ++wait) {
        bool ready = false;
        type_pTelegram telegram = disp.ptgGet(ready);
        if (ready) {
            if (telegram) {
                telegram->sdwDestination |= 3;
                tgTelegram = telegram.release();
                vSetTelegram(NO_INSTRUMENT);
            }
            vCTLog("Got new displaydata", 1);
            return;
        }
        vCTLog("Wait for new displaydata", 1);
        vSleepMs(kPollMs);
    }
    vCTLog("No new displaydata, going on", 3);
}

void ComTask::vUpdateHandOver() {
    vCTLog("Close comport for update!", 2);
    if (ptPort != nullptr) ptPort->vClose();
    bLineAway = true;
    monitor.vSetStatus(Monitor::MON_STAT_FW_UPDATE_READY);
    vSendMessage(0, "Comport closed for update!", TALVERON::MsgTypDialog);
    bool told = false;
    while (monitor.bGetStatus(Monitor::MON_STAT_FW_UPDATE_REQ)) {
        const bool dialog = bProgEvent && !told;
        told = told || dialog;
        vSendMessage(0, "Update in progress...", dialog ? TALVERON::MsgTypDialog : TALVERON::MsgTypInfo);
        vSleepMs(kUpdatePollMs);
    }
    if (ptPort != nullptr) ptPort->vReconnect();
    bLineAway = false;
    monitor.vDelStatus(Monitor::MON_STAT_FW_UPDATE_READY);
    if (!qndrl.bStartProtocolV7()) vCTLog("Faild to start ProtocolV7", 4);
    vSendMessage(0, "Update ready!", TALVERON::MsgTypDialog);
}

// ---- Scan job ----

void ComTask::vJobQuanScan() {
    const std::uint16_t saved = gList.u16LoopIdx;
    gList.u16LoopIdx = 0;
    vClearJobs(TASK_QUASCAN);
    const unsigned end = gList.uWalkEnd();
    unsigned scanned = 0;
    for (unsigned i = 0; i < end; ++i) {
        gList.u16LoopIdx = static_cast<std::uint16_t>(i);
        VexoraG* g = gList.ptAt(i);
        if (g != nullptr && g->bCheckActive()) {
            ++scanned;
            const auto gidx = static_cast<std::uint16_t>(i);
            bServe(i, "vJobQuanScan", [&] {
                tgTelegram = g->ptgSetTask(255, 255, TASK_QUASCAN, 0);
                if ((static_cast<std::uint32_t>(tgTelegram.tpGet()->getID()) & ERROR_BITS) != 0) {
                    auto* dummy =
                        new Telegram(JsonForm::strFillIndices(JsonForm::strQdScanDummy, {static_cast<unsigned>(i)}));
                    dummy->sdwDestination = 0;
                    tgTelegram = dummy;
                    vCTLog("Send strQdScanDummy", 1);
                }
                tgTelegram.tpGet()->sdwDestination |= 3;
                vSetTelegram(gidx);
            });
        }
        boost::this_thread::interruption_point();
        if (bProgEvent || scanned >= gList.u16Count || gList.u16GPrgIdx < 100 || bJob(TASK_QUASCAN)) break;
    }
    gList.u16LoopIdx = saved;
}

}  // namespace Fieldlink
}  // namespace ZELMARK
