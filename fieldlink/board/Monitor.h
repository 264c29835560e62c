#pragma once
// The board monitor as the bus task sees it: starts and stops the monitor
// thread (board initialisation, then display updates) and the key thread,
// and hands the bus thread the status bits, the supply data, the hardware
// revision, the WLAN SSID and the instrument list of the firmware screen.
// The board logic is the C-style monitor module (module-static state), so
// there is one Monitor per process.
//
// Every operation but the constructor and the destructor runs on the bus
// thread. The monitor mutex is held for each display update and for the
// calls that change front-panel state; the status word, the SSID and the
// supply measurements are read without it (atomics or their own lock).

#include "JSONObject.h"

#include <boost/noncopyable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ZELMARK {
namespace Fieldlink {

class Monitor : private boost::noncopyable {
public:
    // Status bit n of the monitor's status word.
    enum MON_STATUS {
        MON_STAT_FW_UPDATE_REQ = 0,
        MON_STAT_FW_UPDATE_READY = 1,
        MON_STAT_SSID_CHANGED = 2,
        MON_STAT_SSID_ACK = 3,
        MON_STAT_TRANSPARENT_REQ = 4,
        MON_STAT_TRANSPARENT_ACTIVE = 5,
    };
    enum MON_UPDATE { MON_UPD_G = 1 };
    enum MON_TIMERS { MON_TMR_SV_DATA = 0 };

    Monitor();
    // Stops the monitor (vStop).
    virtual ~Monitor();

    // Keeps the version up to its first blank, starts both threads (a
    // running monitor is stopped first). False (logged) when a thread could
    // not be started.
    bool bInit(const std::string& version);
    // "R" and the board revision once the initialisation has finished ("R255"
    // when the revision could not be read or the monitor thread ended
    // first). Waits in 5-ms steps; an interruption point.
    std::string GetHardwareRevision();

    // Only 1, 3, 4 and 5 act.
    void vSetStatus(MON_STATUS status);
    void vDelStatus(MON_STATUS status);
    // Only 0, 2 and 4 answer; any other value is false.
    bool bGetStatus(MON_STATUS status);
    std::uint32_t u32GetStatus();
    // MON_TMR_SV_DATA: true once more than 100 display updates have passed
    // since the last true; the count then starts again.
    bool bCheckData(MON_TIMERS timer);
    // Status byte of a board measurement by code ("T...", "UI", "UW", "UU",
    // "UC"; any other 128 with the value 0).
    std::uint8_t u8MonitorGetSVData(const std::string& code, long* value);
    // MON_UPD_G: the instrument list of the firmware screen from the
    // master's "G" and "RTA" instruments, at most 100.
    void vUpdateData(TALVERON::JSON::JSONObject* master, MON_UPDATE update);
    void vGetSSID(std::string& ssid);
    // Switches the WLAN module's DHCP server; true when it reports the
    // requested state back.
    bool bSetDHCPStatus(bool on);
    void vSetStartLed(bool on);
    void vSetErrorLed(bool on);
    void vMLog(const std::string& text, int severity);

    // Ends both threads (each joined for 2 s; one that takes longer is
    // logged and still waited for), then fades the display out. Once: a
    // later call does nothing until bInit starts the monitor again.
    void vStop();

private:
    void vMain();
    void vReadKeys();
    void vRunInit();
    void vDisplayPass();
    void vPublishRevision(const std::string& revision);
    // "R255", unless a revision is known already.
    void vPublishUnknownRevision();
    void vJoin(boost::thread& thread, const char* failure);
    void vStatusChange(MON_STATUS status, bool set);

    boost::thread thMonitor;
    boost::thread thKeys;
    boost::mutex mtxMonitor;
    std::vector<std::string> vecAddress;
    std::vector<std::string> vecVersion;
    std::uint64_t u64SVDataTimer = 0;  // under mtxMonitor
    std::string strVersion;
    std::string strHwRevision;
    std::atomic<bool> bInitDone{false};

    // The revision text, set on the monitor thread and polled by the bus
    // thread; a lock of its own, as a long display update holds mtxMonitor.
    std::mutex mtxRevision;

    // Start and stop: one at a time; true while threads were started and
    // not yet stopped.
    std::mutex mtxLife;
    bool bRunning = false;
};

}  // namespace Fieldlink
}  // namespace ZELMARK
