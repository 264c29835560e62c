#ifndef VEX_BOARD_WLAN_DEFAULT_H
#define VEX_BOARD_WLAN_DEFAULT_H
/* Dialogue with the WLAN module's console: vendor, SSID, MAC address and
 * DHCP server queries, the DHCP switch, and the factory reset with its
 * state machine and log. Every wait runs the event timer (which fills the
 * line ring) and sleeps through the board clock between polls; a stop
 * request (Timer_RequestStop) ends a wait with its time-out result. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WLAN_VENDORID_DORIN 1
#define WLAN_VENDORID_WIZNET 2
#define WLAN_VENDORID_WIZNET_630S 3
#define WLAN_VENDORID_UNKNOWN 255

#define WLAN_CMD_COUNT 20
/* Longest SSID taken from the module; an SSID buffer holds one more. */
#define WLAN_SSID_MAX 39
#define WLAN_MAC_LEN 17
/* Seconds a query waits for its answer. */
#define WLAN_QUERY_TIMEOUT 10
/* Milliseconds slept between two polls of a wait. */
#define WLAN_POLL_MS 10

#define WLAN_DEFAULT_LOG_PATH "/var/www/cgi/webservice/WLAN_Reset_Log.log"

extern const char* const Cmd[WLAN_CMD_COUNT];

/* The reset log (WLAN_DEFAULT_LOG_PATH unless set; null restores it). The
 * text must outlive its use. */
void WLAN_Default_SetLogPath(const char* path);
const char* WLAN_Default_GetLogPath(void);

int WLAN_Default_Init(void);
void WLAN_Default_Exit(void);
/* Vendor id, asked only while not known; 0 after a time-out. */
uint8_t WLAN_Default_Vendor_Get(void);
/* Forgets the vendor id (a module changed while the process runs). */
void WLAN_Default_Vendor_Forget(void);
/* ssid: WLAN_SSID_MAX + 1 bytes. 0 with the SSID, or -1 (time-out: *error
 * = 7). */
int WLAN_Default_SSID_Get(char* ssid, uint8_t* error);
/* mac: WLAN_MAC_LEN + 1 bytes. 0 with the MAC text, or -1 (time-out:
 * *error = 7). */
int WLAN_Default_MacAddress_Get(char* mac, uint8_t* error);
/* 1 the module's DHCP server is on, 0 off, -1 no answer. The console's
 * echo of the command is not an answer. */
int WLAN_Default_DHCP_Get(void);
/* mode 1 on, 0 off; the DHCP_Get that follows, or -1 for another mode. */
int WLAN_Default_DHCP_Set(int mode);
/* Runs a complete factory reset. 0, or -1 with *error = 99 (also when a
 * stop request ends it). */
int WLAN_Default(uint8_t* error);
void WLAN_Default_ResetStatemachine(void);
/* Copies the text between the first two single quotes of line into dst
 * (WLAN_SSID_MAX + 1 bytes). 1, or -1 when there is none, it is empty or
 * longer than WLAN_SSID_MAX. */
int WLAN_Default_ParseSSID(char* dst, const char* line);
void WLAN_Default_LogToFile(const char* format, ...);
void WLAN_Default_StartAndResetTimer(void);
void WLAN_Default_StopTimer(void);
int WLAN_Default_Timeout(uint8_t seconds);
void WLAN_Default_TimerCallback(void);

#ifdef __cplusplus
}
#endif

#endif
