#include "ComTask.h"

#include "JsonForm.h"

#include <boost/thread/thread.hpp>

namespace ZELMARK {
namespace Fieldlink {

using TALVERON::Telegram;

// The polling jobs, the request handling, the memory read-out, the settings
// report and the transparent mode are filled by later steps; until then
// each clears its own job bits so that the loop goes on.

void ComTask::vJobQuanScan() { vClearJobs(TASK_QUASCAN); }
void ComTask::vJobMem() { vClearJobs(TASK_MEMSTART | TASK_MEMREAD | TASK_MEMSTOP); }
void ComTask::vJobMemLimit() {}
void ComTask::vLoadSettings() {}
bool ComTask::bTestTransparentMode() { return qndrl.bCheckTranspMode(); }

// The queued requests stay in the queue; the instruments may work again.
void ComTask::vJobProgValue() {
    boost::lock_guard<boost::mutex> lock(mtxTask);
    bProgEvent = false;
    vClearJobs(JOB_PROGVALUE);
    vClearProgInterruption();
}

TALVERON::Telegram* ComTask::NetWork::ptInit() {
    auto* telegram = new Telegram(JsonForm::strDataInstrSetValRaw);
    telegram->sdwDestination = 0;
    return telegram;
}

// ---- Programming-data reads ----

void ComTask::vProgWalk(std::uint32_t task, unsigned char m_, unsigned char m) {
    vClearJobs(task);
    const std::uint16_t saved = gList.u16LoopIdx;
    const unsigned end = gList.uWalkEnd();
    unsigned served = 0;
    for (unsigned i = gList.u16GPrgIdx < 100 ? gList.u16GPrgIdx : 0; i < end; ++i) {
        gList.u16LoopIdx = static_cast<std::uint16_t>(i);
        VexoraG* g = gList.ptAt(i);
        if (g != nullptr && g->bCheckActive()) {
            ++served;
            if (!bConfigChange || g->bCheckKonfigFlags(task)) {
                g->vDelKonfigFlags(task);
                bServe(i, "vProgWalk", [&] {
                    tgTelegram = g->ptgSetTask(m_, m, static_cast<TASKS>(task), 0);
                    tgTelegram.tpGet()->sdwDestination |= 3;
                    vSetTelegram(static_cast<std::uint16_t>(i));
                });
            }
        }
        boost::this_thread::interruption_point();
        if (bProgEvent || served >= gList.u16Count || gList.u16GPrgIdx < 100 || bJob(TASK_QUASCAN)) break;
    }
    gList.u16LoopIdx = saved;
}

void ComTask::vJobProgG() {
    vProgWalk(TASK_PROGG, 0xff, 0xff);
    vResetTimer(TMR_PROGG);
}
void ComTask::vJobProgM_() { vProgWalk(TASK_PROGM_, 0, 0xff); }
void ComTask::vJobProgM_I() { vClearJobs(TASK_PROGM_I); }
void ComTask::vJobProgM() {
    vProgWalk(TASK_PROGM, 0, 0);
    vResetTimer(TMR_PROGM);
}
void ComTask::vJobSensorMenu() {
    vProgWalk(TASK_SENSORMENU, 0, 0xff);
    vResetTimer(TMR_SENSM);
}
void ComTask::vJobProgA_() { vProgWalk(TASK_PROGA_, 0, 0xff); }
void ComTask::vJobProgA() {
    vProgWalk(TASK_PROGA, 0, 0);
    vResetTimer(TMR_PROGA);
}

bool ComTask::bGetProg() {
    vClearJobs(CONFIG_BITS);
    return false;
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
