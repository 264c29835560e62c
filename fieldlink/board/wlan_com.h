#ifndef VEX_BOARD_WLAN_COM_H
#define VEX_BOARD_WLAN_COM_H
/* Lines from the WLAN console: a ring of 50 received lines filled by a
 * cyclic event-timer callback, sending of command texts and the framed
 * "<command>" exchange. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WLAN_COM_LINES 50
#define WLAN_COM_LINE_SIZE 512
#define WLAN_COM_REPLY_SIZE 128
/* Reply waits of WLAN_Com_Tranceive in milliseconds. */
#define WLAN_COM_REPLY_MS 1000
#define WLAN_COM_REPLY_LONG_MS 10000

/* Allocates the reply buffer and registers the receive callback at period 1
 * (once). 0 or -1. */
int WLAN_Com_Init(void);
/* Frees the reply buffer and clears the receive timer. */
void WLAN_Com_Close(void);
void WLAN_Com_CyclicTimer(void);
/* Takes at most one line from the device into the ring; nothing while the
 * ring is full (49 unread lines). A CR before the LF is dropped; a line of
 * more than 255 characters wraps within its slot. 0. */
int WLAN_Com_ReceiveLines(void);
/* Copies the next unread line, at most max characters and no terminator.
 * Characters copied, or -1 when no line waits, max is 0 or buf null. */
int WLAN_Com_ReadLine(char* buf, uint32_t max);
void WLAN_Com_ClearLines(void);
/* 1 when an unread line waits, else -1. */
int WLAN_Com_CheckForNewLines(void);
void WLAN_Com_Send(const char* text);
/* Sends "<" cmd ">" and collects the reply up to ">" (at most 128 bytes)
 * while bytes keep coming within 1000 ms (10000 ms with longWait; a stop
 * request ends the wait as a time-out). 0 with
 * *reply the reply beginning "<S"; -1 with *error 1 time-out, 2 another
 * reply, 3 buffer full. A failure re-opens the device before the next
 * exchange. */
int WLAN_Com_Tranceive(const char* cmd, char** reply, uint8_t* error, int longWait);

#ifdef __cplusplus
}
#endif

#endif
