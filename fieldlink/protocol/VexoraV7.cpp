#include "VexoraV7.h"

#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "JsonForm.h"
#include "Logger.h"
#include "Singleton.h"

#include <boost/format.hpp>

#include <limits>

namespace ZELMARK {
namespace Fieldlink {

namespace {

template <typename T>
T* takeSingleton() {
    return TALVERON::Singleton<T>::getInstance();
}
template <typename T>
void releaseSingleton() {
    TALVERON::Singleton<T>::releaseInstance();
}

constexpr int kDestNoData = std::numeric_limits<int>::min();  // 0x80000000

}  // namespace

const VexoraV7::JobEntry VexoraV7::stJobTab[] = {
    {TASK_STOP, &VexoraV7::vTaskStop},
    {TASK_START, &VexoraV7::vTaskStart},
    {TASK_STATUS, &VexoraV7::vTaskStatus},
    {TASK_MEAS, &VexoraV7::vTaskMeas},
    {TASK_MEMSTART, &VexoraV7::vTaskMemStart},
    {TASK_MEMREAD, &VexoraV7::vTaskMemRead},
    {TASK_MEMSTOP, &VexoraV7::vTaskMemStop},
    {TASK_MEMOLDEST, &VexoraV7::vTaskMemOldest},
    {TASK_MEMLIMIT, &VexoraV7::vTaskMemLimit},
    {TASK_MEMBREAK, &VexoraV7::vTaskMemBreak},
    {TASK_QUASCAN, &VexoraV7::vTaskQuaScan},
    {TASK_SYNCTIME, &VexoraV7::vTaskSyncTime},
    {TASK_SETTIME, &VexoraV7::vTaskSetTime},
    {TASK_INIT, &VexoraV7::vTaskInit},
    {TASK_PROGG, &VexoraV7::vTaskProgG},
    {TASK_PROGM_, &VexoraV7::vTaskProgM_},
    {TASK_PROGM_I, &VexoraV7::vTaskProgM_I},
    {TASK_PROGM, &VexoraV7::vTaskProgM},
    {TASK_PROGA_, &VexoraV7::vTaskProgA_},
    {TASK_PROGA, &VexoraV7::vTaskProgA},
    {TASK_SENSORMENU, &VexoraV7::vTaskSensorMenu},
};

// The members, the display model among them, are made first; then the
// memory service is taken and restarted, then alarm, compensation and GPIO
// are taken, and the range lists are prepared last.
VexoraV7::VexoraV7(ComPort* port, TALVERON::JSON::JSONObject* master)
    : ptPort(port),
      ptMaster(master),
      ptMem(&MemV7Service::ptTake, &MemV7Service::vRelease),
      ptAlarm(&takeSingleton<Alarm>, &releaseSingleton<Alarm>),
      ptComp(&CompensateService::ptTake, &CompensateService::vRelease),
      ptGpio(&takeSingleton<Gpio>, &releaseSingleton<Gpio>) {
    if (ptPort == nullptr || ptMaster == nullptr) throw TALVERON::ErrorInfoException("VexoraV7: no port or master");
    ptMem.take();
    if (!ptMem) throw TALVERON::ErrorInfoException("VexoraV7: no memory read-out service installed");
    ptMem->vReset();
    ptAlarm.take();
    ptComp.take();
    if (!ptComp) throw TALVERON::ErrorInfoException("VexoraV7: no compensation service installed");
    ptGpio.take();
    vPrepareAnalogM_I();
}

VexoraV7::~VexoraV7() {
    ptMem.reset();
    try {
        vV7Log("~VexoraV7 G" + stMailBox.strG, 1);
    } catch (...) {
    }
    ptAlarm.reset();
    ptComp.reset();
    ptGpio.reset();
}

TALVERON::Telegram* VexoraV7::ptgSetTask(std::string& G, unsigned short gidx, unsigned char m_, unsigned char m,
                                         TASKS job, unsigned short limit) {
    std::unique_ptr<TALVERON::Telegram> result;
    try {
        result = std::make_unique<TALVERON::Telegram>(JsonForm::strDataInstrSetValRaw);
        vStartJob(G, gidx, m_, m, result.get());
        u16Limit = limit;
        vRunJob(job);
        vEndJob(job);
    } catch (const std::exception& e) {
        stMailBox.ptgResult = nullptr;
        VEX_THROW_LOG(e, "VexoraV7::ptgSetTask() failed");
    }
    stMailBox.ptgResult = nullptr;
    return result.release();
}

unsigned char VexoraV7::u8Test(unsigned char value) { return static_cast<unsigned char>(value >> 3); }

unsigned char VexoraV7::u8VexV6GetWrIdx(unsigned short rate) {
    switch (rate) {
        case 3:
        case 25: return 0;
        case 10: return 1;
        case 50: return 2;
        case 100: return 3;
        case 400:
        case 500: return 4;
        case 1000: return 5;
        default: return 255;
    }
}

void VexoraV7::vV7Log(std::string text, int severity) {
    if (!TALVERON::Logger::Instance().isLog(severity)) return;  // no text built for a line not written
    TALVERON::Logger::Instance().Log("VexoraV7: " + text, severity);
}

void VexoraV7::vStartJob(std::string& G, unsigned short gidx, unsigned char m_, unsigned char m,
                         TALVERON::Telegram* result) {
    MailBox& mb = stMailBox;
    mb.bSuccess = true;
    mb.strG = G;
    mb.u16Gidx = gidx;
    mb.u8M_ = m_;
    mb.u8M = m;
    mb.ptgResult = result;
    mb.u32Status = 0;
    mb.u16Count = mb.u16DelCount = mb.u16ListIdx = 0;
    mb.bNewData = false;
    mb.bChangedOnly = false;
    bLastSendFailed = false;
}

void VexoraV7::vRunJob(TASKS job) {
    for (const JobEntry& entry : stJobTab) {
        if (entry.job == job) return (this->*entry.run)();
    }
    vV7Log((boost::format("Task %x unknown, nothing sent") % unsigned(job)).str(), 3);
}

void VexoraV7::vEndJob(TASKS job) {
    MailBox& mb = stMailBox;
    if (bLastSendFailed) {
        mb.u32Status |= VEX_ERR_TASK;
        vV7Log((boost::format("Task %x, SendReceiveError") % unsigned(job)).str(), 4);
    } else if (!mb.bSuccess) {
        mb.u32Status |= VEX_ERR_TASK;
        const bool interrupted = bInterrupted();
        vV7Log((boost::format(interrupted ? "Task %x, Instr %d, G %s interrupted!" : "Task %x, Instr %d, G %s error!") %
                unsigned(job) % u32InstrNr % mb.strG)
                   .str(),
               interrupted ? 2 : 4);
    } else if (!mb.bNewData) {
        mb.ptgResult->sdwDestination = kDestNoData;
        vV7Log("No new data. Mark telegram as unusable!", 1);
    }
    mb.ptgResult->setID(static_cast<int>(mb.u32Status));
    mb.ptgResult->dump(1, "ptgSetTask-Telegramm", TALVERON::DumpAll);
}

bool VexoraV7::bSend(std::uint32_t instr, const std::string& text, bool record) {
    u32InstrNr = instr;
    if (!ptPort->bSendReceive(stMailBox.strG, text)) {
        bLastSendFailed = record;
        if (!record) return false;
        vErrorHandling(static_cast<ComPort::COMPORTERRORS>(ptPort->u8GetError()));
        return false;
    }
    bLastSendFailed = false;
    const char* answer = ptPort->pchGetAnswer();
    stMailBox.strAnswer = answer != nullptr ? answer : "";
    return true;
}

bool VexoraV7::bExchange(std::uint32_t instr, const std::string& text, bool record) {
    if (!bSend(instr, text, record)) return false;
    vResponseDecode();
    return true;
}

bool VexoraV7::bExchangeOk(std::uint32_t instr, const std::string& text) {
    return bExchange(instr, text) && stMailBox.bSuccess;
}

void VexoraV7::vLogAnswer() {
    if (!TALVERON::Logger::Instance().isLog(1)) return;
    vV7Log((boost::format("Answer for Id-%s: |>%s<|") % ptPort->strGetID() % stMailBox.strAnswer).str(), 1);
}

void VexoraV7::vUseTable(JSONTAB tab) {
    if (JsTabId == tab && sptJform) return;
    sptJform = std::make_unique<JsonForm>(tab);
    JsTabId = tab;
}

void VexoraV7::vWriteEntry(const std::string& path, Json::Value value) {
    MailBox& mb = stMailBox;
    JsonForm::vInstrSetVal(mb.ptgResult, mb.u16Count++, (boost::format(path) % mb.u16Gidx).str(), value, 0, false);
}

void VexoraV7::vWriteEntry(const std::string& path, std::uint8_t m_, Json::Value value) {
    MailBox& mb = stMailBox;
    JsonForm::vInstrSetVal(mb.ptgResult, mb.u16Count++, (boost::format(path) % mb.u16Gidx % unsigned(m_)).str(), value,
                           0, false);
}

std::string VexoraV7::strTime() { return ctTime.strGetActTimeMS10String(); }

// ---- Jobs of one exchange ----

void VexoraV7::vTaskStop() { bExchange(INST_STOP, strInstrTab[INST_STOP]); }

void VexoraV7::vTaskStart() { bExchange(INST_START, strInstrTab[INST_START]); }

void VexoraV7::vTaskStatus() {
    vUseTable(JSONTAB_G);
    bExchange(INST_STATUS, strInstrTab[INST_STATUS]);
}

void VexoraV7::vTaskMeas() {
    vCompensationSteps();
    stMailBox.bChangedOnly = false;
    vUseTable(JSONTAB_MEAS);
    bExchange(INST_MEAS, strInstrTab[INST_MEAS]);
}

void VexoraV7::vTaskMemOldest() { stMailBox.u32Status = ptMem->u16SearchOldestTimeStamp(); }

void VexoraV7::vTaskMemLimit() {
    if (!ptMem->bGetLimitTimestamp(stMailBox.ptgResult)) stMailBox.u32Status |= VEX_NODATA;
    stMailBox.bNewData = true;
}

void VexoraV7::vTaskQuaScan() {
    vV7Log((boost::format("TASK_QUASCAN bInterruption:%d") % int(bInterrupted())).str(), 1);
    stMailBox.bChangedOnly = false;
    if (!bSend(INST_QUASCAN, strInstrTab[INST_QUASCAN])) return;
    vLogAnswer();
    vResponseDecode();
}

void VexoraV7::vTaskSyncTime() { bExchange(INST_SYNCTIME, strFormatInstr(INST_SYNCTIME, strTime())); }

void VexoraV7::vTaskSetTime() { bExchange(INST_SETTIME, strFormatInstr(INST_SETTIME, strTime())); }

// Each step only after the one before was accepted.
void VexoraV7::vTaskInit() {
    mapSensorMenu.clear();
    (void)(bExchangeOk(INST_STOP, strInstrTab[INST_STOP]) &&
        bExchangeOk(INST_SETTIME, strFormatInstr(INST_SETTIME, strTime())) &&
        bExchangeOk(INST_MEMEND, strInstrTab[INST_MEMEND]) &&
        bExchangeOk(INST_INIT6K, strFormatInstr(INST_INIT6K, "3")) &&
        bExchangeOk(INST_INIT5K, strFormatInstr(INST_INIT5K, "-5")));
}

}  // namespace Fieldlink
}  // namespace ZELMARK
