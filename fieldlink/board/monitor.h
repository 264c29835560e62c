#ifndef VEX_BOARD_MONITOR_H
#define VEX_BOARD_MONITOR_H
/* Front-panel core: the stepwise board initialisation, the status word
 * exchanged with the bus task and its display side effects, the periodic
 * change checks, the low-supply shutdown and the getters the Monitor class
 * hands to the bus thread. Runs on the monitor thread under the monitor
 * mutex; the exceptions are noted per function. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MONITOR_STATUS_FW_UPDATE_REQ 0x01
#define MONITOR_STATUS_FW_UPDATE_READY 0x02
#define MONITOR_STATUS_SSID_CHANGED 0x04
#define MONITOR_STATUS_SSID_ACK 0x08
#define MONITOR_STATUS_TRANSPARENT_REQ 0x10
#define MONITOR_STATUS_TRANSPARENT_ACTIVE 0x20

#define MONITOR_G_ENTRIES 100
#define MONITOR_SSID_SIZE 40
#define MONITOR_NO_COUNTDOWN 65535
#define MONITOR_MENU_TRANSPARENT 6
#define MONITOR_MENU_LOW_BATTERY 11
#define MONITOR_STATE_MESSAGE 3
#define MONITOR_STATE_SUPPLY_EVENT 6
/* GPIO line that reads 0 while the box runs on its battery. */
#define MONITOR_SUPPLY_GPIO 5

#define MONITOR_FAST_GPIO_DEVICE "/dev/fast_gpio"
#define MONITOR_LOG_PATH "/var/www/cgi/webservice/monitorlog.log"

/* Settings: the fast-GPIO device that holds the board revision and the
 * monitor's log file (the defaults above unless set; null restores them).
 * The texts must outlive their use. */
void Monitor_SetFastGpioDevice(const char* path);
const char* Monitor_GetFastGpioDevice(void);
void Monitor_SetLogPath(const char* path);
const char* Monitor_GetLogPath(void);

/* One init step; the next step, 0 when finished. A version text restarts
 * at step 0 and is kept (copied). *error is a step's error text or null. */
int16_t s16MonitorInit(const char* version, const char** error);
/* One display update: the screen state machine, its menus and dialogs
 * (monitor_screens.cpp). */
void vMonitorUpdate(void);
/* Setting: the firmware update script, run with "-content_info" and
 * "-update" (MONITOR_UPDATE_SCRIPT unless set; null restores it). The text
 * must outlive its use. */
#define MONITOR_UPDATE_SCRIPT "/root/update_webservice.sh"
void Monitor_SetUpdateScript(const char* path);
const char* Monitor_GetUpdateScript(void);
/* Key thread: screen-saver count + 1, then one key scan. */
void vMonitorReadKeys(void);
/* Inverted low three bits of the fast-GPIO device's first word; 255 when
 * it cannot be opened or read. */
uint8_t HardwareRevisionRead(void);

/* Status word. Setting 0x04 clears 0x08 (a new SSID is to be fetched
 * again); afterwards a set 0x08 clears 0x04. While 0x20 is set the
 * transparent-mode screen is drawn. Reads take no lock. */
void MonitorSetStatus(uint32_t bits);
void MonitorDelStatus(uint32_t bits);
uint32_t MonitorGetStatus(void);

/* 1 when the screen must be redrawn, else 0. */
int MonitorSupplyStateCheck(void);
int MonitorDispChangeCheck(void);

/* Instrument table of the firmware screen. The texts are copied; indexes
 * from 100 on are ignored. */
void vMonitorSetGData(const char* address, const char* version, uint8_t index);
uint8_t u8MonitorClearGData(void);
uint8_t u8MonitorGetGCount(void);
/* Entry texts ("" for an index outside the table); valid until the entry
 * is set again. */
const char* pcMonitorGetGAddress(uint8_t index);
const char* pcMonitorGetGVersion(uint8_t index);
/* Firmware version text of the last init with a version ("" before). */
const char* pcMonitorGetVersion(void);

/* Board measurement by code ("T..." 4, "UI" 1, "UW" 2, "UU" 5, "UC" 6) from
 * the last published measuring step; any other code 128 with value 0. Any
 * thread, no lock. */
uint8_t u8MonitorGetMeasData(const char* code, int32_t* value);
/* Copies the SSID (MONITOR_SSID_SIZE bytes, NUL-terminated) whole, never
 * torn. Any thread. 1. */
uint8_t u8MonitorGetSSID(char* ssid);
uint8_t u8MonitorGetHwRevision(void);
int32_t s32MonitorGetDHCPStatus(void);
/* Switches the WLAN module's DHCP server; 1 when the module reports the
 * requested state back, else 0. */
int32_t s32MonitorSetDHCPStatus(int32_t on);
/* Display fade-out, then screen clear. */
void vMonitorStop(void);
/* Appends the formatted text to the log file; the close's result, or 0
 * when the file cannot be opened. Any thread. */
int Monitor_LogToFile(const char* format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif
