// Front-panel screens of the monitor module: one pass of the screen state
// machine (keys, dialogs, messages, screen saver) and the menus it draws.

#include "monitor.h"
#include "monitor_state.h"

#include "eventtimer.h"
#include "ioexp_mcp23016.h"
#include "key.h"
#include "led.h"
#include "meas.h"
#include "oled.h"
#include "timer.h"
#include "wlan_default.h"

#include "CommandRunner.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

const char* updateScript = MONITOR_UPDATE_SCRIPT;

enum : std::uint8_t { kInitial = 0, kBrowse = 1, kDialog = 2, kMessage = 3, kSaver = 4, kSupplyEvent = 6 };
enum : std::int8_t {
    kMenuNetwork = 0,
    kMenuSsid = 1,
    kMenuFirmware = 2,
    kMenuSystem = 3,
    kMenuSupply = 4,
    kMenuWlanReset = 5,
    kMenuTransparent = MONITOR_MENU_TRANSPARENT,
    kMenuUpdate = 7,
    kMenuWlanHardware = 10,
    kMenuLowBattery = MONITOR_MENU_LOW_BATTERY,
};

const std::uint16_t kLong2 = KEY_LONG | KEY_2;
const std::uint16_t kLongBoth = KEY_LONG | KEY_1 | KEY_2;
// 7500 key scans of 40 ms: 5 minutes.
const std::uint16_t kScreenSaverScans = 7500;

const char kBlankRow[] = "                ";
const char kNoAddress[] = "---.---.---.---";
const char kPressAnyKey[] = "  press any key ";

// What a key rule leaves to the pass.
enum class Next { Redraw, End };

MonitorState& st() { return Monitor_State(); }

void vPrint(std::uint8_t row, std::uint8_t column, const char* text, std::uint8_t font = 0) {
    OLED_Print(font, text, row, column);
}

void vPrintNumber(std::uint8_t row, std::uint8_t column, const char* format, int value, std::uint8_t font = 0) {
    char text[24];
    std::snprintf(text, sizeof text, format, value);
    vPrint(row, column, text, font);
}

void vScrollRow4() { OLED_ScrollHorizontal(1, 4, 4, 0, 0); }

// A measurement runs while the start LED (GP1 bit 1, lit low) is on. An
// expander that cannot be read counts as measuring: refusing is safe.
bool bMeasuring() {
    const std::int32_t port = IOExpHiByteRead();
    if (port < 0) {
        std::puts("ERROR monitor: start LED unreadable, taken as measuring");
        return true;
    }
    return (port & LED_START) == 0;
}

// The update script's exit status; -1 when it could not be run.
int iRunUpdateScript(const char* argument) {
    const std::vector<std::string> argv{updateScript, argument};
    int status = -1;
    try {
        status = TALVERON::defaultCommandRunner()->run(argv).iExitCode;
    } catch (const std::exception& e) {
        std::printf("ERROR monitor: %s %s: %s\n", updateScript, argument, e.what());
        return -1;
    }
    if (status < 0) std::printf("ERROR monitor: %s %s could not be run\n", updateScript, argument);
    return status;
}

// ---- Menus ----

void vPrintAddress(std::uint8_t row, const char* address) {
    vPrint(row, 0, kBlankRow);
    vPrint(row, 0, address != nullptr && address[0] != '\0' ? address : kNoAddress);
}

void vDrawNetwork() {
    vPrint(0, 0, "1) Network Conf.");
    vPrint(1, 0, "IP-Address:");
    vPrintAddress(2, st().pIPStr);
    vPrint(3, 0, "Subnet-Mask:");
    vPrintAddress(4, st().pSubNetMaskStr);
}

void vDrawSsid() {
    vPrint(0, 0, "2) WLAN SSID");
    vPrint(2, 0, kBlankRow);
    vPrint(3, 0, kBlankRow);
    char ssid[MONITOR_SSID_SIZE];
    u8MonitorGetSSID(ssid);
    const std::string text = ssid;
    vPrint(2, 0, text.substr(0, 16).c_str());
    if (text.size() > 16) vPrint(3, 0, text.substr(16).c_str());
}

void vDrawInstrument(std::uint8_t row, std::uint8_t index) {
    vPrint(row, 0, pcMonitorGetGAddress(index));
    vPrint(row, 17, ":");
    vPrint(row, 25, pcMonitorGetGVersion(index));
}

void vDrawFirmwareFirstPage() {
    vPrintNumber(0, 0, "%d) Firmware:    ", 3);
    vPrint(1, 0, "CPU:");
    const char* version = pcMonitorGetVersion();
    vPrint(1, 25, version);
    const std::size_t column = 25 + 6 * (std::strlen(version) + 1);
    if (column < OLED_VISIBLE_COLUMNS)
        vPrintNumber(1, static_cast<std::uint8_t>(column), "R%d", u8MonitorGetHwRevision());
    if (u8MonitorGetGCount() == 0) return;
    vPrint(2, 0, "Meas. Unit(s):");
    vDrawInstrument(3, 0);
}

// Page p >= 1 holds entries 3p - 2 to 3p.
void vDrawFirmwarePage(int page) {
    char title[24];
    std::snprintf(title, sizeof title, "%d.%d) Firmware:    ", 3, page);
    vPrint(0, 0, title);
    for (int row = 1; row <= 3; ++row) {
        const int index = 3 * page - 3 + row;
        if (index < u8MonitorGetGCount()) vDrawInstrument(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(index));
    }
}

void vDrawFirmware() {
    if (st().s8Page <= 0) {
        vDrawFirmwareFirstPage();
    } else {
        vDrawFirmwarePage(st().s8Page);
    }
}

// Font 2 from column 50; the blanks wipe a longer old value first.
void vPrintLargeValue(std::uint8_t row, int value) {
    vPrint(row, 50, "   ", 2);
    vPrintNumber(row, 50, "%d", value, 2);
}

void vDrawSystem() {
    vPrint(0, 0, "4) System:");
    vPrint(2, 0, "Temp.:");
    vPrintLargeValue(2, st().u8TempSensor);
    vPrint(2, 80, "\xB0" "C", 2);
    vPrint(4, 0, "Load:");
    vPrintLargeValue(4, st().u8CpuLoad);
    vPrint(4, 88, "%", 2);
}

// U In of 10 V and more is one digit wider and starts at column 54; below
// that (and while invalid) column 54 is blanked.
void vPrintVoltage(std::uint8_t row, int channel) {
    const MeasDataType m = MeasData[channel];
    const bool wide = channel == 1 && !(m.u8Status & MEAS_INVALID) && m.s32Value >= 1000;
    if (channel == 1 && !wide) vPrint(row, 54, " ");
    if (m.u8Status & MEAS_INVALID) {
        vPrint(row, 60, "----");
        return;
    }
    char text[24];
    std::snprintf(text, sizeof text, "%4.2f", m.s32Value / 100.0);
    vPrint(row, wide ? 54 : 60, text);
}

void vDrawSupply() {
    static const struct {
        const char* label;
        int channel;
    } lines[] = {{"U In:", 1}, {"U CPU:", 6}, {"U WLAN:", 2}, {"U USB:", 5}};
    vPrint(0, 0, "5) Supply:");
    std::uint8_t row = 1;
    for (const auto& line : lines) {
        vPrint(row, 0, line.label);
        vPrintVoltage(row, line.channel);
        vPrint(row, 90, "V");
        ++row;
    }
}

void vDrawWlanResetDialog() {
    vPrint(0, 0, "  WLAN Module   ");
    vPrint(1, 0, "Reset to Factory");
    vPrint(2, 0, "Default Settings");
    vPrint(4, 0, "YES           NO");
}

void vDrawTransparentDialog() {
    vPrint(0, 0, "Transparent Mode");
    vPrint(2, 0, "     Enter?     ");
    vPrint(4, 0, "YES           NO");
}

void vDrawUpdateDialog() {
    if (st().u8UpdateActive) return;
    vPrint(0, 0, "Firmware Update ");
    vPrint(1, 0, (st().UsbUpdateInfoFlag & 0x02) ? "(X) CPU         " : "( ) CPU         ");
    vPrint(2, 0, (st().UsbUpdateInfoFlag & 0x01) ? "(X) Meas. Unit  " : "( ) Meas. Unit  ");
    vPrint(3, 0, "     UPDATE?    ");
    vPrint(4, 0, "YES           NO");
}

void vDrawWlanHardware() {
    vPrint(0, 0, "WLAN Hardware:  ");
    vPrint(1, 0, kBlankRow);
    st().u8Vendor = WLAN_Default_Vendor_Get();
    switch (st().u8Vendor) {
        case WLAN_VENDORID_DORIN: vPrint(2, 0, "Dorin           "); break;
        case WLAN_VENDORID_WIZNET: vPrint(2, 0, "WIZnet          "); break;
        case WLAN_VENDORID_WIZNET_630S: vPrint(2, 0, "WIZnet 630S     "); break;
        default:
            // The vendor number after the text, where it stays readable.
            vPrint(2, 0, "Unknown ");
            vPrintNumber(2, 48, "(%d)", st().u8Vendor);
            break;
    }
    vPrint(4, 0, kPressAnyKey);
}

void vDrawLowBattery() {
    vPrint(0, 0, "* Battery  *", 2);
    vPrint(1, 0, "            ", 2);
    vPrint(2, 0, "Charge < 5 %", 2);
    vPrint(3, 0, "            ", 2);
    vPrint(4, 0, "Shutdown in:");
    vPrintNumber(4, 72, "%3d", st().u16AccuShutdwnTmr * 5);
    vPrint(4, 90, "s");
}

void vDrawMenu() {
    switch (st().s8Menue) {
        case kMenuNetwork: vDrawNetwork(); break;
        case kMenuSsid: vDrawSsid(); break;
        case kMenuFirmware: vDrawFirmware(); break;
        case kMenuSystem: vDrawSystem(); break;
        case kMenuSupply: vDrawSupply(); break;
        case kMenuWlanReset: vDrawWlanResetDialog(); break;
        case kMenuTransparent: vDrawTransparentDialog(); break;
        case kMenuUpdate: vDrawUpdateDialog(); break;
        case kMenuWlanHardware: vDrawWlanHardware(); break;
        case kMenuLowBattery: vDrawLowBattery(); break;
        default: break;  // 8, 9: nothing
    }
    st().s8MenueShown = st().s8Menue;
}

// ---- Messages and dialog actions ----

// Every message ends the same way; keys pressed during the action go.
void vEndMessage() {
    OLED_ScrollDeactivate();
    vPrint(4, 0, kPressAnyKey);
    Key_ClearTastBuf();
    st().u8State = kMessage;
}

void vShowError(int number, const char* text) {
    vPrint(2, 0, "  Error: ");
    vPrintNumber(2, 72, "%d", number);
    vPrint(3, 0, text);
}

void vWlanReset() {
    vPrint(4, 0, " please wait... ");
    vScrollRow4();
    std::uint8_t code = 0;
    if (WLAN_Default(&code) != 0) {
        vPrint(3, 0, "Error: Code     ");
        vPrintNumber(3, 72, "%d", code);
    } else {
        vPrint(3, 0, "   o.k. ready   ");
    }
    vEndMessage();
}

void vTransparentRequest() {
    if (bMeasuring()) {
        vPrint(2, 0, " Error:         ");
        vPrint(3, 0, " Meas. running  ");
        st().u16ScreenSaveCnt = 0;
        st().s8Menue = st().s8MenueBkp;
        vEndMessage();
        return;
    }
    vPrint(2, 0, "   ACTIVATING...");
    vPrint(4, 0, "   please wait  ");
    vScrollRow4();
    st().u8State = kMessage;
    MonitorSetStatus(MONITOR_STATUS_TRANSPARENT_REQ);
}

// Asks the bus task for the serial line; the update runs once it is
// released (status 0x02).
void vStartUpdate() {
    for (std::uint8_t row = 1; row <= 3; ++row) vPrint(row, 0, kBlankRow);
    vPrint(4, 0, "   Updating...  ");
    vScrollRow4();
    if (bMeasuring()) {
        vShowError(5, " Meas. running ");
        vEndMessage();
        return;
    }
    MonitorSetStatus(MONITOR_STATUS_FW_UPDATE_REQ);
    st().u8UpdateActive = true;
}

void vShowUpdateDone(int code) {
    const int flag = st().UsbUpdateInfoFlag;
    vPrint(1, 0, (flag & 0x02) ? " CPU update o.k " : kBlankRow);
    if (flag & 0x01) {
        vPrint(2, 3, " Units updated ");
        vPrintNumber(2, 1, "%d", code);
    } else {
        vPrint(2, 0, kBlankRow);
    }
    vPrint(3, 0, "  please reboot.");
}

// An exit status is 0 to 255: the script's 300, 400 and 500 arrive as 44,
// 144 and 244.
void vShowUpdateResult(int code) {
    static const struct {
        int code;
        const char* text;
    } failures[] = {{100, " no USB device  "},
                    {200, " no Update file "},
                    {300, "invalid Checksum"},
                    {400, "invalid Update"},
                    {500, " Meas. running "}};
    for (const auto& f : failures) {
        if (code == f.code || code == (f.code & 0xFF)) {
            vShowError(f.code / 100, f.text);
            return;
        }
    }
    if (code >= 0 && code <= 10) {
        vShowUpdateDone(code);
        return;
    }
    vShowError(code, " unknown Error ");
}

void vRunUpdate() {
    vShowUpdateResult(iRunUpdateScript("-update"));
    vEndMessage();
    st().u8UpdateActive = false;
}

// ---- Key rules ----

void vOpenDialog(std::int8_t menu) {
    st().s8MenueBkp = st().s8Menue;
    st().s8Menue = menu;
    st().u8State = kDialog;
}

Next eGoBack() {
    st().u8State = kBrowse;
    st().u16ScreenSaveCnt = 0;
    st().s8Menue = st().s8MenueBkp;
    return Next::Redraw;
}

Next eLeaveTransparent() {
    st().bForceScreenUpdate = true;
    st().u8State = kBrowse;
    MonitorDelStatus(MONITOR_STATUS_TRANSPARENT_REQ);
    st().s8Menue = st().s8MenueBkp;
    st().u16ScreenSaveCnt = 0;
    return Next::Redraw;
}

// Last firmware page: 0 for up to one instrument, else (count - 1) / 3
// rounded up.
std::int8_t s8LastFirmwarePage() {
    const int count = u8MonitorGetGCount();
    return static_cast<std::int8_t>(count <= 1 ? 0 : (count - 1 + 2) / 3);
}

void vBrowsePrevious() {
    auto& s = st();
    switch (s.s8Menue) {
        case kMenuNetwork: s.s8Menue = kMenuSupply; break;
        case kMenuSsid: s.s8Menue = kMenuNetwork; break;
        case kMenuFirmware:
            if (s.s8Page > 0) {
                --s.s8Page;
            } else {
                s.s8Menue = kMenuSsid;
            }
            break;
        case kMenuSystem:
            s.s8Menue = kMenuFirmware;
            s.s8Page = s8LastFirmwarePage();
            break;
        case kMenuSupply: s.s8Menue = kMenuSystem; break;
        default: break;
    }
}

void vBrowseNext() {
    auto& s = st();
    const int count = u8MonitorGetGCount();
    switch (s.s8Menue) {
        case kMenuNetwork: s.s8Menue = kMenuSsid; break;
        case kMenuSsid:
            s.s8Menue = kMenuFirmware;
            s.s8Page = 0;
            break;
        case kMenuFirmware:
            if (count >= 2 && count > 3 * s.s8Page + 1) {
                ++s.s8Page;
            } else {
                s.s8Menue = kMenuSystem;
            }
            break;
        case kMenuSystem: s.s8Menue = kMenuSupply; break;
        case kMenuSupply: s.s8Menue = kMenuNetwork; break;
        default: break;
    }
}

void vOpenUpdateDialog() {
    const int status = iRunUpdateScript("-content_info");
    st().UsbUpdateInfoFlag = status < 0 ? 0 : status;
    vOpenDialog(kMenuUpdate);
}

Next eBrowse(std::uint16_t key) {
    const std::int8_t menu = st().s8Menue;
    if (key == KEY_1) vBrowsePrevious();
    if (key == KEY_2) vBrowseNext();
    if (key == kLong2 && menu == kMenuNetwork) vOpenDialog(kMenuWlanReset);
    if (key == kLong2 && menu == kMenuFirmware) vOpenUpdateDialog();
    if (key == kLongBoth && menu == kMenuSystem) vOpenDialog(kMenuTransparent);
    if (key == kLongBoth && menu == kMenuSsid) vOpenDialog(kMenuWlanHardware);
    return Next::Redraw;
}

Next eDialog(std::uint16_t key) {
    const std::int8_t menu = st().s8Menue;
    const bool known = menu == kMenuWlanReset || menu == kMenuTransparent || menu == kMenuUpdate ||
                       menu == kMenuWlanHardware;
    if (!known) return Next::Redraw;
    if (key == KEY_2) return eGoBack();
    if (key == KEY_1) {
        switch (menu) {
            case kMenuWlanReset: vWlanReset(); return Next::End;
            case kMenuTransparent: vTransparentRequest(); return Next::End;
            case kMenuUpdate: vStartUpdate(); return Next::End;
            default: return eGoBack();
        }
    }
    // Only an update confirmed here runs, once the bus task released the line.
    if (menu == kMenuUpdate && st().u8UpdateActive && (MonitorGetStatus() & MONITOR_STATUS_FW_UPDATE_READY)) {
        vRunUpdate();
        return Next::End;
    }
    return Next::Redraw;
}

Next eMessage(std::uint16_t key) {
    auto& s = st();
    if ((key == KEY_1 || key == KEY_2) && s.s8Menue != kMenuTransparent) {
        MonitorDelStatus(MONITOR_STATUS_FW_UPDATE_REQ);
        OLED_ScrollDeactivate();
        return eGoBack();
    }
    if (s.s8Menue == kMenuTransparent && s.bForceScreenUpdate) return eLeaveTransparent();
    return Next::End;
}

Next eApplyKey(std::uint16_t key) {
    auto& s = st();
    if (s.s8Menue == kMenuLowBattery) {
        if (s.u8State == kBrowse) return Next::Redraw;
        key = 0;
    }
    // While the update waits for the line, keys would leave it half begun.
    if (s.u8UpdateActive) key = 0;
    if (key == kLongBoth && s.s8Menue == kMenuTransparent) return eLeaveTransparent();
    switch (s.u8State) {
        case kBrowse: return eBrowse(key);
        case kDialog: return eDialog(key);
        case kMessage: return eMessage(key);
        default:
            s.u8State = kBrowse;
            return Next::Redraw;
    }
}

// ---- The pass ----

// A change of the shown values alone draws over the screen; anything else
// starts from a clear one.
void vRedraw(bool inPlace) {
    auto& s = st();
    if (!inPlace) {
        if (!s.u8UpdateActive) {
            OLED_StartLineSet(63);
            OLED_ScreenClear();
        }
        s.u16ScreenSaveCnt = 0;
    }
    vDrawMenu();
    s.bForceScreenUpdate = false;
}

void vScreenSaver() {
    auto& s = st();
    if (s.u16ScreenSaveCnt < kScreenSaverScans || s.u8State != kBrowse) return;
    s.u16ScreenSaveCnt = 0;
    OLED_FadeOut();
    OLED_ScreenClear();
    vPrint(2, 0, "Screen Saver", 2);
    OLED_FadeIn();
    Timer_Delay(2);
    OLED_ScreenClear();
    s.u8State = kSaver;
    s.s8MenueShown = -1;
}

bool bPassDue(bool changed) {
    const auto& s = st();
    return Key_CheckTastBuff() || s.u8State == kInitial || s.u8State == kSupplyEvent || changed ||
           s.u8UpdateActive || s.bForceScreenUpdate;
}

}  // namespace

void Monitor_SetUpdateScript(const char* path) { updateScript = path ? path : MONITOR_UPDATE_SCRIPT; }

const char* Monitor_GetUpdateScript(void) { return updateScript; }

void vMonitorUpdate(void) {
    auto& s = st();
    EventTimer_CheckTimers();
    bool changed = false;
    if (s.u8State != kSaver) changed = MonitorDispChangeCheck() == 1;
    if (MonitorSupplyStateCheck() == 1) changed = true;
    if (bPassDue(changed)) {
        const std::uint16_t key = Key_ReadTastBuff();
        const bool forced = s.bForceScreenUpdate;
        const bool initial = s.u8State == kInitial;
        if (eApplyKey(key) == Next::End) return;
        vRedraw(changed && key == 0 && !forced && !initial && s.s8Menue == s.s8MenueShown);
    }
    vScreenSaver();
}
