#ifndef VEX_BOARD_WLAN_UART_H
#define VEX_BOARD_WLAN_UART_H
/* Serial console of the WLAN module: a termios device in raw mode at
 * 115200 baud, non-blocking. Its own port and state, apart from the
 * instrument link's uart module. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WLAN_UART_DEFAULT_DEVICE "/dev/ttymxc4"

/* The device (WLAN_UART_DEFAULT_DEVICE unless set; null restores it). The
 * text must outlive its use; it takes effect at the next init. */
void WLAN_Uart_SetDevice(const char* path);
const char* WLAN_Uart_GetDevice(void);

/* Opens the device (closing it first when open), saves its settings and
 * sets raw 115200 baud after draining the output and flushing the input.
 * 0 or -1. */
int WLAN_Uart_Init(void);
/* Restores the saved settings at once and closes the device. */
void WLAN_Uart_Close(void);
int WLAN_Uart_ReInit(void);

/* One byte out; write's result. */
int WLAN_Uart_Write(uint8_t* byte);
/* One byte in, non-blocking: 1, 0 or -1 (nothing waiting). */
int WLAN_Uart_Read(uint8_t* byte);
/* Up to n bytes in; read's result. */
int WLAN_Uart_ReadN(uint8_t* buffer, int n);

#ifdef __cplusplus
}
#endif

#endif
