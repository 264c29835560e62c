#include "monitor.h"
#include "monitor_state.h"

#include "adc_MCP3421.h"
#include "cpu_load.h"
#include "eventtimer.h"
#include "gpio.h"
#include "i2c.h"
#include "ioexp_mcp23016.h"
#include "key.h"
#include "led.h"
#include "meas.h"
#include "net.h"
#include "oled.h"
#include "temp_sense.h"
#include "timer.h"
#include "wlan_default.h"

#include "Alarm.h"
#include "CommandRunner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace {

const char* fastGpioDevice = MONITOR_FAST_GPIO_DEVICE;
const char* logPath = MONITOR_LOG_PATH;

MonitorState state;

// The SSID read from the module: written on the monitor thread, copied out
// on the bus thread.
std::mutex mtxSsid;
char u8SSID_Buf[MONITOR_SSID_SIZE] = {};

// Measurement table as last published: status in bits 32 to 39, value in
// bits 0 to 31, one word per channel so a reader never mixes two steps.
constexpr std::uint64_t kUnpublished = static_cast<std::uint64_t>(MEAS_INVALID) << 32;
std::atomic<std::uint64_t> publishedMeas[MEAS_CHANNELS] = {kUnpublished, kUnpublished, kUnpublished,
                                                           kUnpublished, kUnpublished, kUnpublished,
                                                           kUnpublished, kUnpublished, kUnpublished};

const char kBlankRow[] = "                ";
const char kNoAddress[] = "---.---.---.---";

std::string ssidCopy() {
    std::lock_guard<std::mutex> lock(mtxSsid);
    return u8SSID_Buf;
}

// Runs an outside command; a failure to start or a non-zero exit is
// printed, never thrown.
void vRun(const std::vector<std::string>& argv) {
    std::string command;
    for (const auto& arg : argv) command += (command.empty() ? "" : " ") + arg;
    try {
        const int status = TALVERON::defaultCommandRunner()->run(argv).iExitCode;
        if (status != 0) std::printf("ERROR monitor: %s gave %d\n", command.c_str(), status);
    } catch (const std::exception& e) {
        std::printf("ERROR monitor: %s: %s\n", command.c_str(), e.what());
    }
}

void vBeep() { vRun({ZELMARK::Fieldlink::Alarm::strGetBuzzerScript(), "-variablebeep", "0.1", "3"}); }

void vShutdown() { vRun({"sudo", "shutdown", "-h", "now"}); }

void vDrawTransparentScreen() {
    state.s8Menue = MONITOR_MENU_TRANSPARENT;
    state.u8State = MONITOR_STATE_MESSAGE;
    OLED_ScrollDeactivate();
    OLED_Print(0, "Transparent Mode", 0, 0);
    OLED_Print(0, kBlankRow, 1, 0);
    OLED_Print(0, "    ACTIVATED   ", 2, 0);
    OLED_Print(0, kBlankRow, 3, 0);
    OLED_Print(0, kBlankRow, 4, 0);
    const bool known = state.pIPStr != nullptr && state.pIPStr[0] != '\0';
    OLED_Print(0, known ? state.pIPStr : kNoAddress, 4, 0);
}

// Counts a check's calls; true on every period-th call.
bool bDue(std::uint16_t& counter, std::uint16_t period) {
    if (++counter < period) return false;
    counter = 0;
    return true;
}

void vReadIpAddress(std::int64_t* result) {
    char* address = nullptr;
    char* mask = nullptr;
    *result = NET_IPAddr_Get(&address, &mask);
    state.pIPStr = address;
    state.pSubNetMaskStr = mask;
}

// SSID from the module into the buffer; a failed read leaves it.
bool bReadSsid() {
    char ssid[WLAN_SSID_MAX + 1] = {};
    std::uint8_t error = 0;
    if (WLAN_Default_SSID_Get(ssid, &error) != 0) return false;
    Monitor_StoreSSID(ssid);
    return true;
}

int iCheckIp() {
    if (!bDue(state.u16IpCheckCnt, 101)) return 0;
    std::int64_t result = 0;
    vReadIpAddress(&result);
    if (result == state.s32IpRetOld || state.s8Menue != 0) return 0;
    state.s32IpRetOld = result;
    return 1;
}

int iCheckSsid() {
    if (!bDue(state.u16SSIDCheckCnt, 101)) return 0;
    bReadSsid();
    const std::string ssid = ssidCopy();
    if (ssid == state.u8SSID_BufOld || state.s8Menue != 1) return 0;
    std::memcpy(state.u8SSID_BufOld, ssid.c_str(), ssid.size() + 1);
    MonitorSetStatus(MONITOR_STATUS_SSID_CHANGED);
    return 1;
}

int iCheckTemperature() {
    if (!bDue(state.u16TempCheckCnt, 51)) return 0;
    std::uint8_t error = 0;
    TempSenseGet(&state.u8TempSensor, &error);
    if (state.u8TempSensor == state.u8TempSensorOld || state.s8Menue != 3) return 0;
    state.u8TempSensorOld = state.u8TempSensor;
    return 1;
}

int iCheckLoad() {
    if (!bDue(state.u16LoadCheckCnt, 41)) return 0;
    std::uint8_t error = 0;
    if (Cpu_LoadGet(&state.u8CpuLoad, &error) < 0) std::puts("monitor: error read Cpu_Load!");
    if (state.u8CpuLoad == state.u8CpuLoadOld || state.s8Menue != 3) return 0;
    state.u8CpuLoadOld = state.u8CpuLoad;
    return 1;
}

int iCheckMeasurements() {
    if (!bDue(state.u16MeasCheckCnt, 21)) return 0;
    if (MeasValueCheck() == 0 || state.s8Menue != 4) return 0;
    MeasValueBuffer();
    return 1;
}

void vCancelCountdown() {
    state.u16AccuShutdwnTmr = MONITOR_NO_COUNTDOWN;
    state.u8State = MONITOR_STATE_SUPPLY_EVENT;
    state.s8Menue = state.s8MenueBkp;
}

// Low supply and the battery line at 0: beep, then start, run or end the
// countdown.
int iLowSupplyOnBattery() {
    vBeep();
    state.u16ScreenSaveCnt = 0;
    if (state.u16AccuShutdwnTmr == MONITOR_NO_COUNTDOWN) {
        state.s8MenueBkp = state.s8Menue;
        state.u16AccuShutdwnTmr = 24;
        state.u8State = MONITOR_STATE_SUPPLY_EVENT;
        state.s8Menue = MONITOR_MENU_LOW_BATTERY;
        return 0;
    }
    if (state.u16AccuShutdwnTmr == 0) {
        state.bShutdownIssued = true;
        vShutdown();
        return 0;
    }
    --state.u16AccuShutdwnTmr;
    state.u8State = MONITOR_STATE_SUPPLY_EVENT;
    return 1;
}

// The init steps; each returns the next one.
std::int16_t iStep0(const char** error) {
    state.HwRevision = HardwareRevisionRead();
    Key_Init();
    Key_SetTastLongMask(KEY_1 | KEY_2);
    I2C_Init(1);
    I2C_BusActivSet(1);
    if (ADCInit() < 0) *error = "ERROR: adc init!";
    return 1;
}

std::int16_t iStep1(const char** error) {
    if (MeasInit() < 0) *error = "ERROR: meas init!";
    if (state.u8MeasTimerSlot != EVENTTIMER_NONE) EventTimer_Clear(state.u8MeasTimerSlot);
    state.u8MeasTimerSlot = EventTimer_Register(Monitor_MeasStep, 10);
    return 2;
}

std::int16_t iStep2(const char** error) {
    IOExpInit(0xFF, 0x31);
    LED_Init();
    std::uint8_t fault = 0;
    if (Cpu_LoadInit(&fault) < 0) *error = "ERROR: cpu load init!";
    return 3;
}

std::int16_t iStep3() {
    OLED_Init();
    OLED_StartLineSet(4);
    OLED_Print(2, "Web Service", 2, 6);
    OLED_Print(0, "Initialisation..", 4, 2);
    return 4;
}

std::int16_t iStep4() {
    state.UsbUpdateInfoFlag = 0;
    state.StatusFlags = 0;
    return 5;
}

std::int16_t iStep6(const char** error) {
    std::uint8_t fault = 0;
    if (TempSenseInit(&fault) == 0) return 7;
    *error = "monitor: error TempSenseInit!";
    return 8;
}

std::int16_t iStep7(const char** error) {
    std::uint8_t fault = 0;
    if (TempSenseGet(&state.u8TempSensor, &fault) < 0) *error = "cpu_temp could not be read!";
    state.cnt = 0;
    return 8;
}

std::int16_t iStep8(const char** error) {
    vReadIpAddress(&state.s32IpRetOld);
    if (state.s32IpRetOld != 0 && state.s32IpRetOld != -1) return 9;
    Timer_Delay(2);
    if (++state.cnt < 16) {
        *error = "Wait for IP";
        return 8;
    }
    *error = "monitor: error NET_IPAddr_Get!";
    return 9;
}

std::int16_t iStep9() {
    if (state.cnt == 0) Timer_Delay(5);
    return 10;
}

std::int16_t iStep10(const char** error) {
    state.u8State = 0;
    state.s8Menue = 0;
    state.s8Page = 0;
    state.bForceScreenUpdate = false;
    WLAN_Default_Init();
    if (!bReadSsid()) *error = "SSID_Get failed";
    return 11;
}

std::int16_t iStep11(const char** error) {
    MonitorSetStatus(MONITOR_STATUS_SSID_CHANGED);
    state.u8Vendor = WLAN_Default_Vendor_Get();
    if (state.u8Vendor == WLAN_VENDORID_UNKNOWN) *error = "WLAN_VENDORID_UNKNOWN";
    return 12;
}

std::int16_t iStep12() {
    state.s32DHCPStatus = WLAN_Default_DHCP_Get();
    state.u16AccuShutdwnTmr = MONITOR_NO_COUNTDOWN;
    state.bShutdownIssued = false;
    return 0;
}

std::int16_t iRunStep(std::uint8_t step, const char** error) {
    switch (step) {
        case 0: return iStep0(error);
        case 1: return iStep1(error);
        case 2: return iStep2(error);
        case 3: return iStep3();
        case 4: return iStep4();
        case 5: return 6;
        case 6: return iStep6(error);
        case 7: return iStep7(error);
        case 8: return iStep8(error);
        case 9: return iStep9();
        case 10: return iStep10(error);
        case 11: return iStep11(error);
        case 12: return iStep12();
        default: *error = "fatal MonitorInit-Error!"; return 0;
    }
}

}  // namespace

MonitorState& Monitor_State() { return state; }

void Monitor_ResetState() {
    if (state.u8MeasTimerSlot != EVENTTIMER_NONE) EventTimer_Clear(state.u8MeasTimerSlot);
    state.u8State = 0;
    state.s8Menue = 0;
    state.s8MenueBkp = 0;
    state.s8Page = 0;
    state.u16ScreenSaveCnt = 0;
    state.StatusFlags = 0;
    state.bForceScreenUpdate = false;
    state.u8UpdateActive = false;
    state.UsbUpdateInfoFlag = 0;
    for (auto& text : state.GadrTab) text.clear();
    for (auto& text : state.GverTab) text.clear();
    state.u8GCount = 0;
    std::memset(state.u8SSID_BufOld, 0, sizeof state.u8SSID_BufOld);
    state.HwRevision = 0;
    state.s32DHCPStatus = 0;
    state.u8Vendor = 0;
    state.pIPStr = nullptr;
    state.pSubNetMaskStr = nullptr;
    state.s32IpRetOld = 0;
    state.u8TempSensor = state.u8TempSensorOld = 0;
    state.u8CpuLoad = state.u8CpuLoadOld = 0;
    state.u16IpCheckCnt = state.u16SSIDCheckCnt = state.u16TempCheckCnt = 0;
    state.u16LoadCheckCnt = state.u16MeasCheckCnt = state.u16AccuCheckCnt = 0;
    state.u8SupplyState = 0;
    state.u16AccuShutdwnTmr = 0;
    state.bShutdownIssued = false;
    state.strVersion.clear();
    state.initstate = 0;
    state.cnt = 0;
    state.u8MeasTimerSlot = EVENTTIMER_NONE;
    state.s8MenueShown = -1;
    Monitor_StoreSSID("");
    for (auto& word : publishedMeas) word = kUnpublished;
}

void Monitor_MeasStep() {
    MeasStateMachine();
    for (int i = 0; i < MEAS_CHANNELS; ++i) {
        const std::uint64_t status = MeasData[i].u8Status;
        const auto value = static_cast<std::uint32_t>(MeasData[i].s32Value);
        publishedMeas[i].store(status << 32 | value, std::memory_order_relaxed);
    }
}

void Monitor_StoreSSID(const char* ssid) {
    std::lock_guard<std::mutex> lock(mtxSsid);
    std::snprintf(u8SSID_Buf, sizeof u8SSID_Buf, "%s", ssid);
}

void Monitor_SetFastGpioDevice(const char* path) { fastGpioDevice = path ? path : MONITOR_FAST_GPIO_DEVICE; }

const char* Monitor_GetFastGpioDevice(void) { return fastGpioDevice; }

void Monitor_SetLogPath(const char* path) { logPath = path ? path : MONITOR_LOG_PATH; }

const char* Monitor_GetLogPath(void) { return logPath; }

int16_t s16MonitorInit(const char* version, const char** error) {
    *error = nullptr;
    if (version != nullptr) {
        state.initstate = 0;
        state.cnt = 0;
        state.strVersion = version;
    }
    const std::int16_t next = iRunStep(state.initstate, error);
    state.initstate = static_cast<std::uint8_t>(next);
    return next;
}

void vMonitorReadKeys(void) {
    ++state.u16ScreenSaveCnt;
    Key_Scan();
}

uint8_t HardwareRevisionRead(void) {
    const int fd = open(fastGpioDevice, O_RDONLY);
    if (fd < 0) {
        std::printf("Error open %s\n", fastGpioDevice);
        return 255;
    }
    std::uint32_t word = 0;
    const ssize_t n = read(fd, &word, sizeof word);
    close(fd);
    if (n != static_cast<ssize_t>(sizeof word)) {
        std::printf("Error read %s\n", fastGpioDevice);
        return 255;
    }
    return static_cast<std::uint8_t>(~word & 0x07u);
}

void MonitorSetStatus(uint32_t bits) {
    std::uint32_t word = state.StatusFlags.load();
    std::uint32_t next;
    do {
        next = word | bits;
        if ((bits & MONITOR_STATUS_SSID_CHANGED) && !(bits & MONITOR_STATUS_SSID_ACK)) next &= ~MONITOR_STATUS_SSID_ACK;
        if (next & MONITOR_STATUS_SSID_ACK) next &= ~MONITOR_STATUS_SSID_CHANGED;
    } while (!state.StatusFlags.compare_exchange_weak(word, next));
    if (next & MONITOR_STATUS_TRANSPARENT_ACTIVE) vDrawTransparentScreen();
}

void MonitorDelStatus(uint32_t bits) {
    state.StatusFlags.fetch_and(~bits);
    if ((bits & MONITOR_STATUS_TRANSPARENT_ACTIVE) && state.s8Menue == MONITOR_MENU_TRANSPARENT) {
        state.u8State = MONITOR_STATE_MESSAGE;
        state.u16ScreenSaveCnt = 0;
        state.bForceScreenUpdate = true;
    }
}

uint32_t MonitorGetStatus(void) { return state.StatusFlags.load(); }

int MonitorSupplyStateCheck(void) {
    if (!bDue(state.u16AccuCheckCnt, 21)) return 0;
    if (state.bShutdownIssued) return 0;
    const MeasDataType input = MeasData[1];
    // A reading the ADC could not make says nothing about the supply.
    if (input.u8Status & MEAS_INVALID) return 0;
    if (input.s32Value < 1000) state.u8SupplyState = 1;
    if (input.s32Value > 1050) state.u8SupplyState = 0;
    const bool countdown = state.u16AccuShutdwnTmr != MONITOR_NO_COUNTDOWN;
    if (state.u8SupplyState == 1 && gpio_value_get(MONITOR_SUPPLY_GPIO) == 0) return iLowSupplyOnBattery();
    if (countdown) vCancelCountdown();
    return 0;
}

int MonitorDispChangeCheck(void) {
    int changed = iCheckIp();
    changed |= iCheckSsid();
    changed |= iCheckTemperature();
    changed |= iCheckLoad();
    changed |= iCheckMeasurements();
    return changed;
}

void vMonitorSetGData(const char* address, const char* version, uint8_t index) {
    if (index >= MONITOR_G_ENTRIES) return;
    state.GadrTab[index] = address ? address : "";
    state.GverTab[index] = version ? version : "";
    state.u8GCount = static_cast<std::uint8_t>(index + 1);
}

uint8_t u8MonitorClearGData(void) {
    state.u8GCount = 0;
    return 1;
}

uint8_t u8MonitorGetGCount(void) { return state.u8GCount; }

const char* pcMonitorGetGAddress(uint8_t index) {
    return index < MONITOR_G_ENTRIES ? state.GadrTab[index].c_str() : "";
}

const char* pcMonitorGetGVersion(uint8_t index) {
    return index < MONITOR_G_ENTRIES ? state.GverTab[index].c_str() : "";
}

const char* pcMonitorGetVersion(void) { return state.strVersion.c_str(); }

uint8_t u8MonitorGetMeasData(const char* code, int32_t* value) {
    int channel = -1;
    if (code != nullptr && code[0] == 'T') channel = 4;
    if (code != nullptr && code[0] == 'U') {
        switch (code[1]) {
            case 'I': channel = 1; break;
            case 'W': channel = 2; break;
            case 'U': channel = 5; break;
            case 'C': channel = 6; break;
            default: break;
        }
    }
    if (channel < 0) {
        *value = 0;
        return MEAS_INVALID;
    }
    const std::uint64_t word = publishedMeas[channel].load(std::memory_order_relaxed);
    *value = static_cast<std::int32_t>(static_cast<std::uint32_t>(word));
    return static_cast<std::uint8_t>(word >> 32);
}

uint8_t u8MonitorGetSSID(char* ssid) {
    std::lock_guard<std::mutex> lock(mtxSsid);
    std::memcpy(ssid, u8SSID_Buf, sizeof u8SSID_Buf);
    return 1;
}

uint8_t u8MonitorGetHwRevision(void) { return state.HwRevision.load(); }

int32_t s32MonitorGetDHCPStatus(void) { return state.s32DHCPStatus; }

int32_t s32MonitorSetDHCPStatus(int32_t on) {
    std::printf("SetDHCP %d\n", on);
    if (WLAN_Default_DHCP_Set(on) == on) {
        std::puts("SetDHCP success.");
        return 1;
    }
    std::puts("SetDHCP failed.");
    return 0;
}

void vMonitorStop(void) {
    OLED_FadeOut();
    OLED_ScreenClear();
}

int Monitor_LogToFile(const char* format, ...) {
    FILE* file = std::fopen(logPath, "a");
    if (file == nullptr) return 0;
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    return std::fclose(file);
}
