#ifndef VEX_LINK_UART_H
#define VEX_LINK_UART_H
/* UART port of the instrument link: a termios serial device in raw,
 * non-blocking mode. */

#include <stdint.h>
#include <termios.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the device; a non-null path becomes the device path (initially
 * "/dev/ttymxc1"), speed 0 means B921600. Error out: 1 allocation, 2 open,
 * 3 speed. 0 or -1. */
int Uart_Init(const char* path, speed_t speed, int* error);
/* Restores the settings found at open and closes the device. */
void Uart_Close(void);
int Uart_ReInit(void);
const char* Uart_GetDevice(void);

void Uart_Write(const uint8_t* byte);
/* 1 when a byte came, 0 or negative when none was waiting. */
int Uart_Read(uint8_t* byte);

#ifdef __cplusplus
}
#endif

#endif
