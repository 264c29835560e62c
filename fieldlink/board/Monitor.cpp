#include "Monitor.h"

#include "led.h"
#include "monitor.h"
#include "timer.h"

#include "ExceptionLog.h"
#include "JsonPath.h"
#include "Logger.h"
#include "ThreadInfo.h"

#include <boost/chrono.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace ZELMARK {
namespace Fieldlink {

namespace {

constexpr std::uint32_t kPassMillis = 100;
constexpr std::uint64_t kPassNs = 100000000ULL;
constexpr std::uint64_t kSVDataNs = 10000000000ULL;
constexpr std::uint32_t kKeyMillis = 40;
constexpr std::uint32_t kInitWaitMillis = 100;
constexpr std::uint32_t kRevisionPollMillis = 5;
constexpr int kJoinMillis = 2000;
constexpr std::size_t kMaxInstruments = MONITOR_G_ENTRIES;
const char kUnknownRevision[] = "R255";

std::uint32_t u32Bit(Monitor::MON_STATUS status) { return 1u << static_cast<unsigned>(status); }

// The bits the bus task may set and clear, and those it may ask for.
bool bChangeable(Monitor::MON_STATUS status) {
    return status == Monitor::MON_STAT_FW_UPDATE_READY || status == Monitor::MON_STAT_SSID_ACK ||
           status == Monitor::MON_STAT_TRANSPARENT_REQ || status == Monitor::MON_STAT_TRANSPARENT_ACTIVE;
}

bool bReadable(Monitor::MON_STATUS status) {
    return status == Monitor::MON_STAT_FW_UPDATE_REQ || status == Monitor::MON_STAT_SSID_CHANGED ||
           status == Monitor::MON_STAT_TRANSPARENT_REQ;
}

// A sleep on the board clock between two interruption points; a stop
// request (Timer_RequestStop) cuts the sleep itself short.
void vSleep(std::uint32_t millis) {
    boost::this_thread::interruption_point();
    Timer_SleepMs(millis);
    boost::this_thread::interruption_point();
}

// Texts of the nodes at the first path, then at the second.
std::vector<std::string> vecTexts(const Json::Value& root, const char* first, const char* second) {
    std::vector<const Json::Value*> nodes;
    TALVERON::JSON::JsonPath::Parse(root, first, &nodes, nullptr);
    TALVERON::JSON::JsonPath::Parse(root, second, &nodes, nullptr);
    std::vector<std::string> texts;
    texts.reserve(nodes.size());
    for (const Json::Value* node : nodes) texts.push_back(node->asString());
    return texts;
}

}  // namespace

Monitor::Monitor() = default;

Monitor::~Monitor() {
    try {
        vStop();
    } catch (const std::exception& e) {
        TALVERON::ExceptionLog logged(e, "Monitor::~Monitor() failed", __FILE__, __LINE__);
    }
}

bool Monitor::bInit(const std::string& version) {
    try {
        vStop();
        std::lock_guard<std::mutex> life(mtxLife);
        strVersion = version.substr(0, version.find(' '));
        bInitDone = false;
        {
            std::lock_guard<std::mutex> lock(mtxRevision);
            strHwRevision.clear();
        }
        vMLog("Start monitor thread!", 1);
        thMonitor = boost::thread(&Monitor::vMain, this);
        bRunning = true;
        vMLog("Start key thread!", 1);
        thKeys = boost::thread(&Monitor::vReadKeys, this);
        return true;
    } catch (...) {
        vMLog("Could not start monitorthread!", 4);
        // Without a monitor thread nobody else would publish a revision.
        if (!thMonitor.joinable()) vPublishUnknownRevision();
        return false;
    }
}

std::string Monitor::GetHardwareRevision() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mtxRevision);
            if (!strHwRevision.empty()) return strHwRevision;
        }
        vSleep(kRevisionPollMillis);
    }
}

void Monitor::vSetStatus(MON_STATUS status) { vStatusChange(status, true); }

void Monitor::vDelStatus(MON_STATUS status) { vStatusChange(status, false); }

bool Monitor::bGetStatus(MON_STATUS status) { return bReadable(status) && (MonitorGetStatus() & u32Bit(status)) != 0; }

std::uint32_t Monitor::u32GetStatus() { return MonitorGetStatus(); }

bool Monitor::bCheckData(MON_TIMERS timer) {
    if (timer != MON_TMR_SV_DATA) return false;
    boost::lock_guard<boost::mutex> lock(mtxMonitor);
    if (u64SVDataTimer <= kSVDataNs) return false;
    u64SVDataTimer = 0;
    return true;
}

std::uint8_t Monitor::u8MonitorGetSVData(const std::string& code, long* value) {
    std::int32_t measured = 0;
    const std::uint8_t status = u8MonitorGetMeasData(code.c_str(), &measured);
    if (value != nullptr) *value = measured;
    return status;
}

void Monitor::vUpdateData(TALVERON::JSON::JSONObject* master, MON_UPDATE update) {
    if (update != MON_UPD_G) return;
    try {
        vMLog("MON_UPD_G", 1);
        if (master == nullptr) throw std::invalid_argument("no master document");
        const Json::Value& root = static_cast<const TALVERON::JSON::JSONObject&>(*master).getRootValue();
        // Read whole before anything changes, so a bad node leaves the list.
        const std::vector<std::string> versions = vecTexts(root, "$.DATA.G[*].V.VAL", "$.DATA.RTA[*].V.VAL");
        const std::vector<std::string> addresses = vecTexts(root, "$.DATA.G[*].ADR", "$.DATA.RTA[*].ADR");
        const std::size_t count = std::min({versions.size(), addresses.size(), kMaxInstruments});
        boost::lock_guard<boost::mutex> lock(mtxMonitor);
        u8MonitorClearGData();
        vecAddress.assign(addresses.begin(), addresses.begin() + static_cast<long>(count));
        vecVersion.assign(versions.begin(), versions.begin() + static_cast<long>(count));
        for (std::size_t i = 0; i < count; ++i)
            vMonitorSetGData(vecAddress[i].c_str(), vecVersion[i].c_str(), static_cast<std::uint8_t>(i));
    } catch (const std::exception& e) {
        VEX_THROW_LOG(e, "Monitor::vUpdateData() failed");
    }
}

void Monitor::vGetSSID(std::string& ssid) {
    char buffer[MONITOR_SSID_SIZE];
    u8MonitorGetSSID(buffer);
    ssid.assign(buffer, strnlen(buffer, sizeof buffer));
}

bool Monitor::bSetDHCPStatus(bool on) {
    boost::lock_guard<boost::mutex> lock(mtxMonitor);
    return s32MonitorSetDHCPStatus(on ? 1 : 0) == 1;
}

void Monitor::vSetStartLed(bool on) { on ? LED_Set(LED_START) : LED_Clr(LED_START); }

void Monitor::vSetErrorLed(bool on) { on ? LED_Set(LED_ERROR) : LED_Clr(LED_ERROR); }

void Monitor::vMLog(const std::string& text, int severity) {
    TALVERON::Logger::Instance().Log("Monitor: " + text, severity);
}

void Monitor::vStop() {
    // Joining is no interruption point of the caller: a bus thread that is
    // itself being stopped still waits for the monitor's threads.
    boost::this_thread::disable_interruption keep;
    std::lock_guard<std::mutex> life(mtxLife);
    if (!bRunning) return;
    vMLog("~Monitor() - Stop Threads.", 2);
    thMonitor.interrupt();
    thKeys.interrupt();
    Timer_RequestStop();
    vJoin(thMonitor, "~Monitor() - joining monitorthread failed.");
    vJoin(thKeys, "~Monitor() - joining keythread failed.");
    Timer_ClearStop();
    // The threads are gone: nothing draws while the display fades.
    vMonitorStop();
    bRunning = false;
}

void Monitor::vMain() {
    try {
        {
            boost::lock_guard<boost::mutex> lock(mtxMonitor);
            u64SVDataTimer = 0;
        }
        vMLog("MonitorThread started " + TALVERON::strThreadIdentity(), 2);
        vRunInit();
        // Before the revision: the bus thread switches LEDs once it has it.
        LED_Init();
        bInitDone = true;
        vPublishRevision("R" + std::to_string(u8MonitorGetHwRevision()));
        for (;;) vDisplayPass();
    } catch (const boost::thread_interrupted&) {
        vMLog("Monitorthread closed!", 2);
    } catch (const std::exception& e) {
        TALVERON::ExceptionLog logged(e, "Monitor::vMain failed", __FILE__, __LINE__);
    } catch (...) {
        TALVERON::ExceptionLog logged("Monitor::vMain failed", __FILE__, __LINE__);
    }
    // Ended before the initialisation finished: the bus thread must not
    // wait for a revision for ever.
    vPublishUnknownRevision();
}

void Monitor::vReadKeys() {
    try {
        vMLog("MonitorReadKeysThread started " + TALVERON::strThreadIdentity(), 2);
        while (!bInitDone) vSleep(kInitWaitMillis);
        for (;;) {
            vMonitorReadKeys();
            vSleep(kKeyMillis);
        }
    } catch (const boost::thread_interrupted&) {
        vMLog("Keythread closed!", 2);
    } catch (const std::exception& e) {
        TALVERON::ExceptionLog logged(e, "Monitor::vReadKeys failed", __FILE__, __LINE__);
    } catch (...) {
        TALVERON::ExceptionLog logged("Monitor::vReadKeys failed", __FILE__, __LINE__);
    }
}

void Monitor::vRunInit() {
    const char* error = nullptr;
    std::int16_t next = s16MonitorInit(strVersion.c_str(), &error);
    for (;;) {
        if (error != nullptr) {
            vMLog(std::string(error) + " step " + std::to_string(next), 3);
        } else {
            vMLog("MonitorInit step " + std::to_string(next) + "!", 1);
        }
        if (next == 0) return;
        vSleep(kPassMillis);
        next = s16MonitorInit(nullptr, &error);
    }
}

void Monitor::vDisplayPass() {
    {
        boost::lock_guard<boost::mutex> lock(mtxMonitor);
        vMonitorUpdate();
    }
    vSleep(kPassMillis);
    boost::lock_guard<boost::mutex> lock(mtxMonitor);
    u64SVDataTimer += kPassNs;
}

void Monitor::vPublishRevision(const std::string& revision) {
    std::lock_guard<std::mutex> lock(mtxRevision);
    strHwRevision = revision;
}

void Monitor::vPublishUnknownRevision() {
    std::lock_guard<std::mutex> lock(mtxRevision);
    if (strHwRevision.empty()) strHwRevision = kUnknownRevision;
}

void Monitor::vJoin(boost::thread& thread, const char* failure) {
    if (!thread.joinable()) return;
    if (thread.try_join_for(boost::chrono::milliseconds(kJoinMillis))) return;
    vMLog(failure, 4);
    // Still waited for: the thread uses this object and the board's module
    // state. Its board waits have ended on the stop request; what can still
    // hold it (an outside command of a display update) ends by itself.
    thread.join();
}

void Monitor::vStatusChange(MON_STATUS status, bool set) {
    if (!bChangeable(status)) return;
    boost::lock_guard<boost::mutex> lock(mtxMonitor);
    if (set) {
        MonitorSetStatus(u32Bit(status));
    } else {
        MonitorDelStatus(u32Bit(status));
    }
}

}  // namespace Fieldlink
}  // namespace ZELMARK
