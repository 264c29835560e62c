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

}  // namespace Fieldlink
}  // namespace ZELMARK
