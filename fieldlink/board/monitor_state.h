#pragma once
// Module state of the front-panel core, for the screen code of the same
// module. Everything here belongs to the monitor thread (under the monitor
// mutex) except the atomics: the status word and the screen-saver count
// are also touched by the bus and key threads, the board revision is read
// by the bus thread. The SSID and the published measurements have their
// own accessors in monitor.h.

#include "monitor.h"

#include <atomic>
#include <cstdint>
#include <string>

struct MonitorState {
    std::uint8_t u8State = 0;
    std::int8_t s8Menue = 0;
    std::int8_t s8MenueBkp = 0;
    std::int8_t s8Page = 0;
    std::atomic<std::uint16_t> u16ScreenSaveCnt{0};
    std::atomic<std::uint32_t> StatusFlags{0};
    bool bForceScreenUpdate = false;
    bool u8UpdateActive = false;
    int UsbUpdateInfoFlag = 0;

    std::string GadrTab[MONITOR_G_ENTRIES];
    std::string GverTab[MONITOR_G_ENTRIES];
    std::uint8_t u8GCount = 0;

    // Last SSID signalled to the bus task (the read one is behind a lock).
    char u8SSID_BufOld[MONITOR_SSID_SIZE] = {};
    std::atomic<std::uint8_t> HwRevision{0};
    std::int32_t s32DHCPStatus = 0;
    std::uint8_t u8Vendor = 0;
    // Wired address and mask (the net module's buffers; null before the
    // first read).
    const char* pIPStr = nullptr;
    const char* pSubNetMaskStr = nullptr;
    std::int64_t s32IpRetOld = 0;
    std::uint8_t u8TempSensor = 0, u8TempSensorOld = 0;
    std::uint8_t u8CpuLoad = 0, u8CpuLoadOld = 0;
    std::uint16_t u16IpCheckCnt = 0, u16SSIDCheckCnt = 0, u16TempCheckCnt = 0, u16LoadCheckCnt = 0,
                  u16MeasCheckCnt = 0, u16AccuCheckCnt = 0;
    std::uint8_t u8SupplyState = 0;
    std::uint16_t u16AccuShutdwnTmr = 0;
    // The shutdown command was run; it is not run again.
    bool bShutdownIssued = false;
    std::string strVersion;
    std::uint8_t initstate = 0, cnt = 0;
    std::uint8_t u8MeasTimerSlot = 255;

    // Screens: the menu whose layout is on the display (-1 none, as at
    // start-up and after the screen saver); a data change of that menu is
    // drawn over it, anything else starts from a clear screen.
    std::int8_t s8MenueShown = -1;
};

MonitorState& Monitor_State();
// Puts every member back to its load value (the SSID and the published
// measurements too); clears the measuring event timer.
void Monitor_ResetState();
// The measuring step registered with the event timer: one step of the
// measuring cycle, then the table is published for u8MonitorGetMeasData.
void Monitor_MeasStep();
// Replaces the SSID read from the module (whole, under its lock).
void Monitor_StoreSSID(const char* ssid);
