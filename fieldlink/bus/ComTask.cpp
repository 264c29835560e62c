#include "ComTask.h"

#include "Alarm.h"
#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "Gpio.h"
#include "JsonForm.h"
#include "Logger.h"
#include "Singleton.h"

#include <boost/format.hpp>

#include <cctype>
#include <stdexcept>
#include <vector>

namespace ZELMARK {
namespace Fieldlink {

namespace {

const std::string kVersionText = std::string("1.2.19 (") + __DATE__ + " " + __TIME__ + ")";
constexpr unsigned kSwMajor = 1;
constexpr unsigned kSwMinor = 2;
constexpr std::uint64_t kPassSleepNs = 50000000;
constexpr auto kJoinTimeout = boost::chrono::seconds(5);

// A decimal number without sign, blanks or anything after it.
unsigned uVersionPart(const std::string& part) {
    if (part.empty() || part.size() > 9) throw std::invalid_argument("version part '" + part + "' is not a number");
    for (char c : part) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            throw std::invalid_argument("version part '" + part + "' is not a number");
        }
    }
    return static_cast<unsigned>(std::stoul(part));
}

// An instrument node that is still a template: not the node of a found
// instrument ("ACT" true) and not the empty node that replaces it.
bool bIsTemplateNode(const Json::Value& node) {
    if (!node.isObject()) return false;
    const Json::Value& act = node["ACT"];
    if (act.isBool() && act.asBool()) return false;
    static const Json::Value blank = TALVERON::JSON::JSONObject(JsonForm::strGStruct).getRootValue();
    return node != blank;
}

}  // namespace

ComTask::myMaster::~myMaster() = default;

ComTask::ComTask() {
    try {
        ptAlarm = TALVERON::Singleton<Alarm>::getInstance();
        ptGpio = TALVERON::Singleton<Gpio>::getInstance();
        for (unsigned line : {205u, 18u, 16u}) ptGpio->Out(line, 1);
    } catch (std::exception& e) {
        if (ptGpio != nullptr) TALVERON::Singleton<Gpio>::releaseInstance();
        if (ptAlarm != nullptr) TALVERON::Singleton<Alarm>::releaseInstance();
        VEX_THROW_LOG(e, "ComTask::ComTask() failed");
    }
}

ComTask::~ComTask() {
    try {
        vCTLog("~ComTask!", 1);
        vStop();
        if (thBus.joinable()) {
            // The stop's wait ran out: the thread still uses the members, so
            // it is waited for until it has ended before any goes.
            thBus.interrupt();
            gList.vInterruptAll(true);
            thBus.join();
            vStopMonitor();
        }
    } catch (...) {
    }
    TALVERON::Singleton<Gpio>::releaseInstance();
    TALVERON::Singleton<Alarm>::releaseInstance();
}

// ---- Master JSON ----

void ComTask::vSetMasterJson(TALVERON::JSON::JSONObject* master) {
    if (master == nullptr) throw TALVERON::ErrorInfoException("ComTask::vSetMasterJson - no master JSON");
    ptMasterDoc = master;
    Json::Value copy = master->getRootValue();
    const Json::Value version = jAt(jAt(jAt(static_cast<const Json::Value&>(copy), "SERV"), "INFO"), "VER");
    {
        std::lock_guard<std::mutex> lock(mtxMaster);
        bHaveMaster = true;
        u8Status = STAT_JINIT;
        if (bBusRunning) {
            jPendingMaster.swap(copy);
            bMasterPending = true;
        } else {
            vApplyMaster(copy);
        }
    }
    vCheckVersion(version);
    std::lock_guard<std::mutex> lock(mtxMaster);
    if (strVersion != kVersionText) strVersion = kVersionText;
}

// Under mtxMaster, with no bus thread running or on the bus thread.
void ComTask::vApplyMaster(Json::Value& root) {
    jMaster.getRootValue().swap(root);
    const Json::Value& mine = jRoot();
    const Json::Value& list = jAt(jAt(mine, "DATA"), "G");
    const Json::Value& first = list.isArray() && !list.empty() ? list[0] : Json::Value::nullSingleton();
    if (bIsTemplateNode(first)) jTemplateNode = first;
    if (jTemplateNode.isNull()) {
        tgTelegram = JsonForm::ptgInit(mine).release();
        return;
    }
    // A document that went through the device side's telegrams no longer
    // holds the template: the one seen last serves.
    Json::Value source;
    source["DATA"]["G"][0] = jTemplateNode;
    tgTelegram = JsonForm::ptgInit(source).release();
}

bool ComTask::bTakePendingMaster() {
    std::lock_guard<std::mutex> lock(mtxMaster);
    if (!bMasterPending) return false;
    bMasterPending = false;
    vApplyMaster(jPendingMaster);
    jPendingMaster = Json::Value();
    return true;
}

void ComTask::vCheckVersion(const Json::Value& version) {
    if (version.isNull()) return;
    if (!version.isString()) throw std::invalid_argument("SERV.INFO.VER is not a text");
    const std::string text = version.asString();
    std::vector<unsigned> parts;
    std::size_t from = 0;
    while (parts.size() < 3) {
        const std::size_t dot = text.find('.', from);
        parts.push_back(uVersionPart(text.substr(from, dot == std::string::npos ? std::string::npos : dot - from)));
        if (dot == std::string::npos) break;
        from = dot + 1;
    }
    if (parts[0] != kSwMajor) vCTLog((boost::format("SW_MAJOR %d <> Masterjson %d") % kSwMajor % parts[0]).str(), 4);
    if (parts.size() > 1 && parts[1] != kSwMinor) {
        vCTLog((boost::format("SW_MINOR %d <> Masterjson %d") % kSwMinor % parts[1]).str(), 3);
    }
}

// ---- Start and stop ----

void ComTask::vInit(ComPort* pcp, TALVERON::Fieldlink::SendBufferQueue* queue,
                    TALVERON::type_sigComEventTelegram* signal) {
    try {
        std::lock_guard<std::mutex> lock(mtxMaster);
        vCTLog("Init...Version: " + strVersion, 2);
        if (!bHaveMaster) {
            vCTLog("No MasterJson! break...", 4);
            return;
        }
        if (bBusRunning) {
            vCTLog("Bus thread runs already.", 3);
            return;
        }
        if (thBus.joinable()) thBus.join();  // its body has ended
        ptPort = pcp;
        ptQueue = queue;
        ptSigTelegram = signal;
        u8Status = STAT_INIT;
        bBusRunning = true;
        try {
            thBus = boost::thread(&ComTask::vMain, this);
        } catch (...) {
            bBusRunning = false;
            throw;
        }
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "ComTask::vInit(ComPort * pcp,...) failed");
    }
}

void ComTask::vStop() {
    vSetProgInterruption();
    vCTLog("Stop Thread.", 2);
    if (thBus.joinable()) {
        thBus.interrupt();
        if (!thBus.try_join_for(kJoinTimeout)) {
            vCTLog("vStop - joining thread failed.", 4);
            return;  // the monitor stays while the thread may still use it
        }
    }
    vStopMonitor();
}

// Joins the monitor's two threads and fades the display out, once per start.
void ComTask::vStopMonitor() { monitor.vStop(); }

void ComTask::vSetProgEvent() {
    vCTLog("Progevent!", 1);
    {
        boost::lock_guard<boost::mutex> lock(mtxTask);
        bProgEvent = true;
        vSetJobs(JOB_PROGVALUE);
    }
    if (u8Status >= STAT_READY && !bJob(TASK_MEMSTART)) {
        vSetProgInterruption();
        vCTLog("Set ProgInterruption!", 1);
    }
}

void ComTask::vSetProgInterruption() { gList.vInterruptAll(true); }

void ComTask::vClearProgInterruption() { gList.vInterruptAll(false); }

// ---- Timers ----

bool ComTask::bTimerFires(TIMER t, std::int64_t periodMs, std::uint32_t bits, const char* name) {
    if (as64Timer[t] <= periodMs * 1000 + 999) return false;
    vSetJobs(bits);
    vCTLog(name + std::to_string(as64Timer[t] / 1000), 1);
    as64Timer[t] = 0;
    return true;
}

std::uint64_t ComTask::U64Timer(boost::posix_time::time_duration& elapsed) {
    const std::int64_t us = elapsed.total_microseconds();
    for (auto& t : as64Timer) t += us;
    if (bProgEvent) return 0;
    const std::int64_t statusMs = bQuandrelMode ? std::int64_t(gList.u16Count) * 3000 : 2000;
    bTimerFires(TMR_MEAS, 2000, TASK_MEAS, "T-Meas - ");
    bTimerFires(TMR_STATUS, statusMs, TASK_STATUS, "T-Status - ");
    bTimerFires(TMR_SYNCTIME, 5000, TASK_SYNCTIME, "T-Synctime - ");
    if (u8Status == STAT_MEM) {
        bTimerFires(TMR_MEM, dmMem.u16GetMemTimerTime(), TASK_MEMREAD, "T-Mem - ");
        bTimerFires(TMR_PROGG, 360000, TASK_PROGG, "T-ProgG - ");
        return kPassSleepNs;
    }
    if (u8MeasStatus != MEAS_STOPPED) return kPassSleepNs;
    bTimerFires(TMR_PROGM, 300000, 0x4e0000, "T-ProgM - ");
    bTimerFires(TMR_PROGA, 8000, 0x300000, "T-ProgA - ");
    bTimerFires(TMR_PROGG, 360000, TASK_PROGG, "T-ProgG - ");
    bTimerFires(TMR_SENSM, 5000, TASK_SENSORMENU, "T-SensM - ");
    return kPassSleepNs;
}

// ---- Helpers ----

TALVERON::Telegram* ComTask::ptgNewSetTelegram(int destination) {
    auto* telegram = new TALVERON::Telegram(JsonForm::strDataInstrSetValRaw);
    telegram->sdwDestination = destination;
    tgTelegram = telegram;
    return telegram;
}

std::string ComTask::strReason(const std::exception& e) {
    if (const auto* logged = dynamic_cast<const TALVERON::ExceptionLog*>(&e)) return logged->diagnostic();
    return e.what();
}

void ComTask::vCTLog(const std::string& text, int severity) {
    TALVERON::Logger& log = TALVERON::Logger::Instance();
    if (!log.isLog(severity)) return;
    const unsigned status = u8Status;
    const unsigned meas = u8MeasStatus;
    log.Log((boost::format("ComTask - Stat.: %s - M_Stat.: %s - Jobs: %x - ") % strStatus[status < 7 ? status : 0] %
             strMeasStatus[meas < 4 ? meas : 0] % u32Jobs.load())
                    .str() +
                text,
            severity);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
