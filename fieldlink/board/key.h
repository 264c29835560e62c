#ifndef VEX_BOARD_KEY_H
#define VEX_BOARD_KEY_H
/* The two front-panel keys: scanned every 40 ms on the key thread,
 * debounced over three samples, short and long presses queued in a ring of
 * five slots (four codes) that the monitor thread empties. */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KEY_1 0x0001
#define KEY_2 0x0002
#define KEY_LONG 0x8000
#define KEY_REPEAT 0x4000
#define KEY_LONG_SCANS 16
#define KEY_TAST_BUFFER_SIZE 5

void Key_Init(void);
void Key_Scan(void);

bool Key_CheckTastBuff(void);
/* Oldest code, 0 when empty. */
uint16_t Key_ReadTastBuff(void);
/* A full ring drops the code. */
void Key_WriteTastBuff(uint16_t code);
void Key_ClearTastBuf(void);

void Key_SetTastLongMask(uint16_t keys);
uint16_t Key_ClearTastLongMask(uint16_t keys);
void Key_SetTastRepeatSpeed(uint8_t n);
uint8_t Key_GetTastRepeatSpeed(void);

#ifdef __cplusplus
}
#endif

#endif
