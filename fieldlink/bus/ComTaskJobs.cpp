#include "ComTask.h"

#include "JsonForm.h"

#include <boost/thread/thread.hpp>

namespace ZELMARK {
namespace Fieldlink {

using TALVERON::Telegram;

// The polling jobs and the memory read-out are filled by later steps; until
// then each clears its own job bits so that the loop goes on.

void ComTask::vJobStatus() { vClearJobs(TASK_STATUS); }
void ComTask::vJobStart() { vClearJobs(TASK_START); }
void ComTask::vJobStop() { vClearJobs(TASK_STOP); }
void ComTask::vJobMeas() { vClearJobs(TASK_MEAS); }
void ComTask::vJobSetTime() { vClearJobs(TASK_SETTIME); }
void ComTask::vJobSyncTime() { vClearJobs(TASK_SYNCTIME); }
void ComTask::vJobMem() { vClearJobs(TASK_MEMSTART | TASK_MEMREAD | TASK_MEMSTOP); }
void ComTask::vJobMemLimit() {}
bool ComTask::bGetMName(std::string&, std::string&) { return false; }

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
