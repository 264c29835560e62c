#ifndef VX_UART_H
#define VX_UART_H
/* The serial port: a termios device in raw, non-blocking mode. */

#include "vx_typedefine.h"

#include <termios.h>

#ifdef __cplusplus
extern "C" {
#endif

#define _BAUDRATE B3000000
#define UART_DEFAULT_DEVICE "/dev/ttymxc3"

/* The device path (UART_DEFAULT_DEVICE unless set). */
extern const char* Uart_DevFile;
/* The text must outlive its use; null restores the default. */
void Uart_SetDevFile(const char* path);

/* Opens the port and sets it up. 0 or -1. */
_S32 Uart_Init(void);
/* Restores the settings found at opening and closes the port. */
void Uart_Close(void);
_S32 Uart_ReInit(void);

/* One write of one byte; the result of write. */
_S32 Uart_Write(const _U8* byte);
/* One non-blocking read of one byte: 1, 0, or -1 when nothing is waiting. */
_S32 Uart_Read(_U8* byte);

#ifdef __cplusplus
}
#endif

#endif
