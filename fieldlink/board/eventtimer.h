#ifndef VEX_BOARD_EVENTTIMER_H
#define VEX_BOARD_EVENTTIMER_H
/* Ten software timers ticked about every 100 ms by the display loop. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EVENTTIMER_SLOTS 10
#define EVENTTIMER_NONE 255

typedef void (*EventTimer_Callback)(void);

/* Set when more than 99 ms have passed since the last tick. */
extern uint8_t ExecuteTimers;

/* Slot index, or 255 for a missing callback, a reload of 0 or no free slot. */
uint8_t EventTimer_Register(EventTimer_Callback callback, uint8_t reload);
void EventTimer_Clear(uint8_t slot);
void EventTimer_CheckTimers(void);
void EventTimer_Handler(void);
/* (sec, nsec) - (lastSec, lastNsec) in milliseconds. */
int32_t EventTimer_StampDiff(long sec, long nsec, long lastSec, long lastNsec);

#ifdef __cplusplus
}
#endif

#endif
