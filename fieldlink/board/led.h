#ifndef VEX_BOARD_LED_H
#define VEX_BOARD_LED_H
/* The two front-panel LEDs on GP1 of the I/O expander, lit while low. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LED_START 0x02
#define LED_ERROR 0x04

/* Both LEDs off. Each call reads GP1 and writes it back changed. */
int LED_Init(void);
int LED_Set(uint8_t mask);
int LED_Clr(uint8_t mask);

#ifdef __cplusplus
}
#endif

#endif
