#include "wlan_default.h"

#include "eventtimer.h"
#include "net.h"
#include "timer.h"
#include "wlan_com.h"
#include "wlan_uart.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>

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

// One console query: clears the ring, sends "\r" and the command, and runs
// the event timer until `take` accepts a line or the time-out passes; after
// the time-out the lines received last are examined once more by `last`.
// True when a line was accepted in time.
bool bAsk(const char* command, const std::function<bool(const char*)>& take,
          const std::function<void()>& last) {
    WLAN_Com_ClearLines();
    WLAN_Com_Send(Cmd[8]);
    WLAN_Com_Send(command);
    WLAN_Default_StartAndResetTimer();
    while (!WLAN_Default_Timeout(WLAN_QUERY_TIMEOUT)) {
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
        answered = bAsk(Cmd[19], take, last);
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
    while (!echoed && !WLAN_Default_Timeout(WLAN_QUERY_TIMEOUT)) {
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
