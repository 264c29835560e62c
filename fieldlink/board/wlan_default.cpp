#include "wlan_default.h"

#include "eventtimer.h"
#include "net.h"
#include "timer.h"
#include "wlan_com.h"
#include "wlan_uart.h"

#include "CommandRunner.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

extern "C" const char* const Cmd[WLAN_CMD_COUNT] = {
    "firstboot\r",
    "y\r",
    "reboot -f\r",
    "wget -P /tmp/ http://",
    "/web/backup/factoryconfig_wiznet.tar.gz\r",
    "sysupgrade -r /tmp/factoryconfig_wiznet.tar.gz\r",
    "grep -F \"machine\" /proc/cpuinfo\r",
    "ifconfig eth0 | awk '/HWaddr/ {print $5}'\r",
    "\r",
    "N\r",
    "grep -F \"option ssid\" /etc/config/wireless\r",
    "/web/backup/factoryconfig_dorin.tar.gz\r",
    "sysupgrade -r /tmp/factoryconfig_dorin.tar.gz\r",
    "uci get dhcp.lan.ignore\r",
    "uci set dhcp.lan.ignore=0\r",
    "uci set dhcp.lan.ignore=1\r",
    "uci commit dhcp\r",
    "/web/backup/factoryconfig_wiznet630s.tar.gz\r",
    "sysupgrade -r /tmp/factoryconfig_wiznet630s.tar.gz\r",
    "uci show wireless.ap.ssid\r",
};

namespace {

const char* logPath = WLAN_DEFAULT_LOG_PATH;
uint8_t vendorId = 0;

struct ResetRecord {
    uint32_t state = 0;
    uint8_t ticks = 0;
    uint8_t timerSlot = EVENTTIMER_NONE;
    uint8_t retries = 0;
    int32_t result = 0;
};
ResetRecord reset;

char u8SSID_Buf[WLAN_SSID_MAX + 1];
char u8MacAddr_Buf[WLAN_MAC_LEN + 1];
char ipAddress[64];
char ipMask[64];
uint8_t validIpWait = 40;
FILE* resetLog = nullptr;

char line[WLAN_COM_LINE_SIZE];

// The next waiting line into the cleared line buffer; false when none.
bool bNextLine() {
    std::memset(line, 0, sizeof line);
    return WLAN_Com_ReadLine(line, sizeof line - 1) >= 0;
}

// Hands every waiting line to `take` until it accepts one.
bool bExamineLines(const std::function<bool(const char*)>& take) {
    while (bNextLine()) {
        if (take(line)) return true;
    }
    return false;
}

// A wait ends at its time-out, or at once when the board is to stop.
bool bWaitOver(uint8_t seconds) { return WLAN_Default_Timeout(seconds) || Timer_StopRequested(); }

// One console query: clears the ring, sends "\r" and the command, and runs
// the event timer until `take` accepts a line or the time-out passes (or a
// stop is requested); after the time-out the lines received last are
// examined once more by `last`. True when a line was accepted in time.
bool bAsk(const char* command, const std::function<bool(const char*)>& take,
          const std::function<void()>& last, const char* sentLog = nullptr) {
    WLAN_Com_ClearLines();
    WLAN_Com_Send(Cmd[8]);
    WLAN_Com_Send(command);
    if (sentLog) WLAN_Default_LogToFile("%s", sentLog);
    WLAN_Default_StartAndResetTimer();
    while (!bWaitOver(WLAN_QUERY_TIMEOUT)) {
        EventTimer_CheckTimers();
        if (bExamineLines(take)) {
            WLAN_Com_ClearLines();
            EventTimer_CheckTimers();
            WLAN_Default_StopTimer();
            return true;
        }
        Timer_SleepMs(WLAN_POLL_MS);
    }
    last();
    WLAN_Default_StopTimer();
    return false;
}

bool bEndsWith(const char* text, const char* command) {
    const std::size_t length = std::strcspn(command, "\r");
    const std::size_t have = std::strlen(text);
    return length > 1 && have >= length && std::strncmp(text + have - length, command, length) == 0;
}

// The console's echo of a command the box typed (this one or one before
// whose echo is still coming), with or without a prompt before it.
bool bIsEcho(const char* text) {
    for (const char* command : Cmd) {
        if (bEndsWith(text, command)) return true;
    }
    return false;
}

uint8_t u8VendorOf(const char* text) {
    if (std::strstr(text, "WIZnet WizFi630S")) return WLAN_VENDORID_WIZNET_630S;
    if (std::strstr(text, "WIZnet")) return WLAN_VENDORID_WIZNET;
    if (std::strstr(text, "Dorin")) return WLAN_VENDORID_DORIN;
    return WLAN_VENDORID_UNKNOWN;
}

bool bIsMacLine(const char* text) { return std::strlen(text) == WLAN_MAC_LEN && std::strchr(text, ':'); }

// DHCP_Get's reading of an answer line: "1" (ignore) is off.
int iDhcpOf(const char* text) {
    if (std::strlen(text) == 1) return std::strcmp(text, "1") == 0 ? 0 : 1;
    return 1;
}

}  // namespace

void WLAN_Default_SetLogPath(const char* path) { logPath = path ? path : WLAN_DEFAULT_LOG_PATH; }

const char* WLAN_Default_GetLogPath(void) { return logPath; }

int WLAN_Default_Init(void) {
    WLAN_Uart_Init();
    return WLAN_Com_Init();
}

void WLAN_Default_Exit(void) {
    WLAN_Com_Close();
    WLAN_Uart_Close();
}

uint8_t WLAN_Default_Vendor_Get(void) {
    if (vendorId != 0) return vendorId;
    auto take = [](const char* text) {
        if (!std::strstr(text, "machine") || std::strstr(text, "grep")) return false;
        vendorId = u8VendorOf(text);
        std::printf("VendorID=%d, String: %s\n", vendorId, text);
        return true;
    };
    bAsk(Cmd[6], take, [&] { bExamineLines(take); vendorId = 0; });
    return vendorId;
}

void WLAN_Default_Vendor_Forget(void) { vendorId = 0; }

int WLAN_Default_SSID_Get(char* ssid, uint8_t* error) {
    const bool wiznet630s = WLAN_Default_Vendor_Get() == WLAN_VENDORID_WIZNET_630S;
    const char* marker = wiznet630s ? "wireless.ap.ssid='" : "option ssid '";
    auto take = [&](const char* text) {
        return std::strstr(text, marker) != nullptr && WLAN_Default_ParseSSID(ssid, text) == 1;
    };
    auto last = [&] {
        WLAN_Default_LogToFile("[WLAN_Default_SSID_Get] WLAN_Default_Timeout\n");
        if (error) *error = 7;
        ssid[0] = '\0';
        bExamineLines(take);
    };
    bool answered;
    if (wiznet630s) {
        answered = bAsk(Cmd[19], take, last, "[WLAN_Default_SSID_Get] Send GetSSID Wiznet630s done\n");
    } else {
        WLAN_Default_LogToFile("[WLAN_Default_SSID_Get] Send GetSSID\n");
        answered = bAsk(Cmd[10], take, last);
    }
    return answered ? 0 : -1;
}

int WLAN_Default_MacAddress_Get(char* mac, uint8_t* error) {
    auto take = [&](const char* text) {
        if (!bIsMacLine(text)) return false;
        std::memcpy(mac, text, WLAN_MAC_LEN + 1);
        return true;
    };
    auto last = [&] {
        if (error) *error = 7;
        mac[0] = '\0';
        bExamineLines(take);
    };
    return bAsk(Cmd[7], take, last) ? 0 : -1;
}

int WLAN_Default_DHCP_Get(void) {
    int state = -1;
    auto take = [&](const char* text) {
        if (text[0] == '\0' || bIsEcho(text)) return false;
        state = iDhcpOf(text);
        return true;
    };
    // After the time-out only the next waiting line that is no echo counts.
    auto last = [&] {
        while (bNextLine()) {
            if (line[0] != '\0' && bIsEcho(line)) continue;
            if (line[0] != '\0') state = iDhcpOf(line);
            return;
        }
    };
    bAsk(Cmd[13], take, last);
    return state;
}

int WLAN_Default_DHCP_Set(int mode) {
    WLAN_Com_ClearLines();
    WLAN_Com_Send(Cmd[8]);
    if (mode == 1) {
        WLAN_Com_Send(Cmd[14]);
    } else if (mode == 0) {
        WLAN_Com_Send(Cmd[15]);
    } else {
        return -1;
    }
    WLAN_Default_StartAndResetTimer();
    bool echoed = false;
    while (!echoed && !bWaitOver(WLAN_QUERY_TIMEOUT)) {
        EventTimer_CheckTimers();
        echoed = bExamineLines([](const char* text) { return text[0] != '\0'; });
        if (!echoed) Timer_SleepMs(WLAN_POLL_MS);
    }
    if (echoed) {
        WLAN_Com_ClearLines();
        WLAN_Com_Send(Cmd[16]);
    }
    WLAN_Default_StopTimer();
    return WLAN_Default_DHCP_Get();
}

int WLAN_Default_ParseSSID(char* dst, const char* text) {
    const char* open = std::strchr(text, '\'');
    if (open == nullptr) return -1;
    const char* close = std::strchr(open + 1, '\'');
    if (close == nullptr) return -1;
    const std::size_t length = static_cast<std::size_t>(close - open - 1);
    if (length == 0 || length > WLAN_SSID_MAX) return -1;
    std::memcpy(dst, open + 1, length);
    dst[length] = '\0';
    return 1;
}

void WLAN_Default_LogToFile(const char* format, ...) {
    if (resetLog == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(resetLog, format, args);
    va_end(args);
    std::fflush(resetLog);
}

void WLAN_Default_StartAndResetTimer(void) {
    if (reset.timerSlot == EVENTTIMER_NONE) reset.timerSlot = EventTimer_Register(WLAN_Default_TimerCallback, 10);
    reset.ticks = 0;
}

void WLAN_Default_StopTimer(void) {
    EventTimer_Clear(reset.timerSlot);
    reset.timerSlot = EVENTTIMER_NONE;
}

int WLAN_Default_Timeout(uint8_t seconds) { return reset.ticks >= seconds; }

void WLAN_Default_TimerCallback(void) {
    if (reset.ticks != 255) ++reset.ticks;
}

namespace {

enum ResetState : uint32_t {
    e_Idle = 0,
    e_FirstBoot = 1,
    e_SendY = 2,
    e_SendRebootAfterFirstBoot = 3,
    e_FixDelayAfterFirstReboot = 4,
    e_WaitForValidIp = 5,
    e_SendWget = 6,
    e_SendSysUpgrade = 7,
    e_SendConfigWlanSSID = 8,
    e_SendRebootAfterSysUpgrade = 9,
    e_FixDelayAfterSecondReboot = 10,
};

const char* const kConsoleReady = "Please press Enter to activate this console";

// A line of the reset, read into the cleared buffer and logged.
bool bNextLoggedLine(const char* format) {
    if (!bNextLine()) return false;
    WLAN_Default_LogToFile(format, line);
    return true;
}

bool bLineWith(const char* format, const char* text) {
    while (bNextLoggedLine(format)) {
        if (std::strstr(line, text)) return true;
    }
    return false;
}

void vSend(int index) { WLAN_Com_Send(Cmd[index]); }

void vTimeOutToFirstBoot() {
    ++reset.retries;
    WLAN_Default_StopTimer();
    reset.state = e_FirstBoot;
}

void vFinish(int32_t result) {
    reset.state = e_Idle;
    reset.result = result;
    reset.retries = 0;
}

void vWaitForAddress() {
    validIpWait = vendorId == WLAN_VENDORID_WIZNET_630S ? 120 : 40;
    WLAN_Default_StartAndResetTimer();
    reset.state = e_WaitForValidIp;
}

// Download lines of the factory configuration and its restore command.
struct Download {
    std::vector<const char*> lines;
    int restore;
};

Download downloadOf(uint8_t vendor) {
    if (vendor == WLAN_VENDORID_DORIN)
        return {{"factoryconfig_dorin.tar.gz 100%", "'/tmp/factoryconfig_dorin.tar.gz': File exists"}, 12};
    if (vendor == WLAN_VENDORID_WIZNET_630S)
        return {{"factoryconfig_wiznet630s.tar.gz 100%", "'/tmp/factoryconfig_wiznet630s.tar.gz': File exists",
                 "factoryconfig_wiznet630s 100%", "Download completed"},
                18};
    return {{"factoryconfig_wiznet.tar.gz 100%", "'/tmp/factoryconfig_wiznet.tar.gz': File exists"}, 5};
}

bool bDownloadLine(const Download& download) {
    while (bNextLoggedLine("[RX]: %s]\n")) {
        if (vendorId != WLAN_VENDORID_DORIN && vendorId != WLAN_VENDORID_WIZNET_630S)
            WLAN_Default_LogToFile("[WLAN_VENDORID_WIZNET] Checking String...\n");
        for (const char* text : download.lines) {
            if (std::strstr(line, text)) return true;
        }
    }
    return false;
}

// The new name goes inside double quotes of a shell command: quote, '$',
// backtick and backslash are escaped; control characters cannot be sent
// and refuse the name (empty result).
std::string strQuotedName(const std::string& name) {
    std::string quoted;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return std::string();
        if (c == '"' || c == '$' || c == '`' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted;
}

// The SSID and "_" with the last three bytes of the MAC text (fewer or
// none when the text is shorter).
std::string strNewName() {
    std::string digits;
    for (const char* at = u8MacAddr_Buf; *at; ++at) {
        if (*at != ':') digits += *at;
    }
    return std::string(u8SSID_Buf) + "_" + (digits.size() > 6 ? digits.substr(6, 6) : std::string());
}

void vSendNewName() {
    const std::string quoted = strQuotedName(strNewName());
    if (quoted.empty()) {
        WLAN_Default_LogToFile("[WLAN_Com] SSID refused: control character in the name\n");
        std::printf("ERROR wlan default: SSID or MAC with a control character, name not set\n");
        return;
    }
    const char* prefix = vendorId == WLAN_VENDORID_WIZNET_630S ? "uci set wireless.ap.ssid=\""
                                                               : "uci set wireless.@wifi-iface[0].ssid=\"";
    WLAN_Com_ClearLines();
    WLAN_Com_Send(prefix);
    WLAN_Com_Send(quoted.c_str());
    WLAN_Com_Send("\"\r");
    WLAN_Com_Send("uci commit\r");
}

void vStepFirstBoot() {
    if (reset.retries > 2) {
        vFinish(-1);
        return;
    }
    WLAN_Com_ClearLines();
    vSend(8);
    vSend(0);
    reset.state = e_SendY;
    WLAN_Default_StartAndResetTimer();
}

void vStepSendY() {
    if (WLAN_Default_Timeout(20)) vTimeOutToFirstBoot();
    if (bLineWith("[RX: %s]\n", "remove any installed packages.")) {
        WLAN_Com_ClearLines();
        vSend(1);
        reset.state = e_SendRebootAfterFirstBoot;
        WLAN_Default_StartAndResetTimer();
        WLAN_Default_LogToFile("[WLAN_Com] e_SendY -> e_SendRebootAfterFirstBoot\n");
    }
}

void vStepSendRebootAfterFirstBoot() {
    if (WLAN_Default_Timeout(20)) vTimeOutToFirstBoot();
    if (bLineWith("[RX]: %s]\n", "erasing files")) {
        WLAN_Com_ClearLines();
        vSend(2);
        reset.state = e_FixDelayAfterFirstReboot;
        WLAN_Default_StartAndResetTimer();
        WLAN_Default_LogToFile("[WLAN_Com] e_SendRebootAfterFirstBoot -> e_FixDelayAfterFirstReboot\n");
    }
}

void vStepFixDelayAfterFirstReboot() {
    if (WLAN_Default_Timeout(30)) {
        WLAN_Default_LogToFile("[WLAN_Com] e_FixDelayAfterFirstReboot -> e_WaitForValidIp (TIMER)\n");
        vWaitForAddress();
    }
    if (bLineWith("[RX]: %s]\n", kConsoleReady)) {
        WLAN_Default_LogToFile("[WLAN_Com] e_FixDelayAfterFirstReboot -> e_WaitForValidIp (INIT COMPLETE)\n");
        vWaitForAddress();
    }
}

void vStepWaitForValidIp() {
    if (WLAN_Default_Timeout(validIpWait)) {
        vTimeOutToFirstBoot();
        WLAN_Default_LogToFile("[WLAN_Com] e_WaitForValidIp, timeout %ds happened\n", validIpWait);
    }
    char* address = nullptr;
    char* mask = nullptr;
    NET_IPAddr_Get(&address, &mask);
    std::snprintf(ipAddress, sizeof ipAddress, "%s", address ? address : "");
    std::snprintf(ipMask, sizeof ipMask, "%s", mask ? mask : "");
    if (ipAddress[0] != '\0' && std::strstr(ipAddress, "192.168.1.")) {
        WLAN_Default_LogToFile("[WLAN_Com] VALID IP FOUND: %s\n", ipAddress);
        vSend(8);
        reset.state = e_SendWget;
    }
}

void vStepSendWget() {
    if (reset.retries > 4) {
        vFinish(-1);
        return;
    }
    WLAN_Com_ClearLines();
    vSend(3);
    WLAN_Com_Send(ipAddress);
    if (vendorId == WLAN_VENDORID_DORIN) {
        vSend(11);
    } else if (vendorId == WLAN_VENDORID_WIZNET_630S) {
        WLAN_Default_LogToFile("[e_SendWget] Vendor is WLAN_VENDORID_WIZNET_630S");
        vSend(17);
    } else {
        vSend(4);
    }
    reset.state = e_SendSysUpgrade;
    WLAN_Default_StartAndResetTimer();
}

void vStepSendSysUpgrade() {
    if (WLAN_Default_Timeout(60)) {
        ++reset.retries;
        WLAN_Default_StopTimer();
        WLAN_Default_LogToFile("[WLAN_Com] e_SendSysUpgrade TIMEOUT 60sec\n");
        vSend(8);
        reset.state = e_SendWget;
        WLAN_Default_LogToFile("[e_SendSysUpgrade] Timeout\n");
    }
    const Download download = downloadOf(vendorId);
    if (bDownloadLine(download)) {
        WLAN_Com_ClearLines();
        vSend(download.restore);
        reset.state = e_SendConfigWlanSSID;
        WLAN_Default_StartAndResetTimer();
        WLAN_Default_LogToFile("[WLAN_Com] e_SendSysUpgrade -> e_SendConfigWlanSSID\n");
    }
}

void vStepSendConfigWlanSSID() {
    uint8_t error = 0;
    u8SSID_Buf[0] = '\0';
    u8MacAddr_Buf[0] = '\0';
    const int ssid = WLAN_Default_SSID_Get(u8SSID_Buf, &error);
    WLAN_Default_MacAddress_Get(u8MacAddr_Buf, &error);
    if (ssid == 0) {
        WLAN_Default_LogToFile("[WLAN_Com] SSID found: %s , MAC found: %s\n", u8SSID_Buf, u8MacAddr_Buf);
        vSendNewName();
    }
    vSend(8);
    reset.state = e_SendRebootAfterSysUpgrade;
    WLAN_Default_StartAndResetTimer();
    WLAN_Default_LogToFile("[WLAN_Com] e_SendConfigWlanSSID -> e_SendRebootAfterSysUpgrade\n");
}

void vStepSendRebootAfterSysUpgrade() {
    if (WLAN_Default_Timeout(20)) vTimeOutToFirstBoot();
    while (bNextLoggedLine("[RX]: %s]\n")) {
        if (line[0] == '\0') continue;
        WLAN_Com_ClearLines();
        vSend(2);
        reset.state = e_FixDelayAfterSecondReboot;
        WLAN_Default_StartAndResetTimer();
        WLAN_Default_LogToFile("[WLAN_Com] e_SendRebootAfterSysUpgrade -> e_FixDelayAfterSecondReboot\n");
        return;
    }
}

void vStepFixDelayAfterSecondReboot() {
    if (WLAN_Default_Timeout(30)) {
        WLAN_Default_LogToFile("[WLAN_Com] e_FixDelayAfterSecondReboot -> e_Idle (TIMER)\n");
        WLAN_Default_StopTimer();
        vFinish(0);
    }
    if (bLineWith("[RX]: %s]\n", kConsoleReady)) {
        WLAN_Default_LogToFile("[WLAN_Com] e_FixDelayAfterSecondReboot -> e_Idle (INIT COMPLETE)\n");
        WLAN_Com_ClearLines();
        vFinish(0);
        WLAN_Default_StopTimer();
    }
}

void vOpenLog() {
    resetLog = std::fopen(logPath, "w");
    if (resetLog == nullptr) return;
    struct timespec now;
    Timer_Now(&now);
    WLAN_Default_LogToFile("*************************************************************\n");
    WLAN_Default_LogToFile("NEW RESETLOG [%.10d%.4d]\n", (int)now.tv_sec, (int)(now.tv_nsec / 100000));
    WLAN_Default_LogToFile("*************************************************************\n\n");
}

void vCloseLog() {
    if (resetLog) std::fclose(resetLog);
    resetLog = nullptr;
}

// A stop request ends a reset where it stands: failed, idle for the next.
void vAbandon() {
    WLAN_Default_StopTimer();
    vFinish(-1);
}

// The wired interface takes the configuration it needs while the module
// is reset.
void vPrepareWiredInterface() {
    const std::vector<std::vector<std::string>> commands = {
        {"sudo", "cp", "/etc/systemd/network/wired-dhcp.new", "/etc/systemd/network/wired-dhcp.network"},
        {"sync"},
        {"sudo", "systemctl", "restart", "systemd-networkd"},
    };
    for (const auto& argv : commands) {
        try {
            const int status = TALVERON::defaultCommandRunner()->run(argv).iExitCode;
            if (status != 0) std::printf("ERROR wlan default: %s %s gave %d\n", argv[0].c_str(), argv.back().c_str(), status);
        } catch (const std::exception& e) {
            std::printf("ERROR wlan default: %s %s: %s\n", argv[0].c_str(), argv.back().c_str(), e.what());
        }
    }
}

}  // namespace

void WLAN_Default_ResetStatemachine(void) {
    switch (reset.state) {
        case e_Idle: break;
        case e_FirstBoot: vStepFirstBoot(); break;
        case e_SendY: vStepSendY(); break;
        case e_SendRebootAfterFirstBoot: vStepSendRebootAfterFirstBoot(); break;
        case e_FixDelayAfterFirstReboot: vStepFixDelayAfterFirstReboot(); break;
        case e_WaitForValidIp: vStepWaitForValidIp(); break;
        case e_SendWget: vStepSendWget(); break;
        case e_SendSysUpgrade: vStepSendSysUpgrade(); break;
        case e_SendConfigWlanSSID: vStepSendConfigWlanSSID(); break;
        case e_SendRebootAfterSysUpgrade: vStepSendRebootAfterSysUpgrade(); break;
        case e_FixDelayAfterSecondReboot: vStepFixDelayAfterSecondReboot(); break;
        default: reset.state = e_Idle; break;
    }
}

int WLAN_Default(uint8_t* error) {
    if (reset.state == e_Idle) {
        reset.result = 0;
        reset.retries = 0;
        reset.state = e_FirstBoot;
        vOpenLog();
    }
    vPrepareWiredInterface();
    for (;;) {
        WLAN_Default_ResetStatemachine();
        EventTimer_CheckTimers();
        if (reset.state == e_Idle) break;
        if (Timer_StopRequested()) {
            vAbandon();
            break;
        }
        Timer_SleepMs(WLAN_POLL_MS);
    }
    vCloseLog();
    if (reset.result == -1 && error) *error = 99;
    return reset.result;
}
