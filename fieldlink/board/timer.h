#ifndef VEX_BOARD_TIMER_H
#define VEX_BOARD_TIMER_H
/* Board time: monotonic stamps, second delays, the wall-clock text and the
 * one clock seam that every wait of the board modules goes through, with
 * the stop request that cuts every such wait short. */

#include <stdbool.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Clock seam: reading clocks and sleeping (libc by default, whose sleep a
 * stop request wakes at once). Tests install
 * a clock that moves only when someone sleeps on it, so every wait of the
 * board modules (delays, event timers, ADC ready waits, display fades)
 * runs instantly. The table must outlive its use; null restores libc. */
typedef struct Timer_Clock {
    int (*gettime)(clockid_t id, struct timespec* now);
    int (*getres)(clockid_t id, struct timespec* resolution);
    int (*nanosleep)(const struct timespec* request, struct timespec* remain);
} Timer_Clock;

void Timer_SetClock(const Timer_Clock* clock);

/* CLOCK_MONOTONIC through the seam. */
void Timer_Now(struct timespec* now);
/* Sleeps through the seam; an interrupted sleep goes on with the rest.
 * While a stop is requested every sleep returns at once. */
void Timer_SleepUs(uint32_t micros);
void Timer_SleepMs(uint32_t millis);

void Timer_StampPreSet(void);
void Timer_StampPostSet(void);
struct timespec Timer_StampPreGet(void);
struct timespec Timer_StampPostGet(void);
/* post - pre in milliseconds (the difference is kept as well). */
int32_t Timer_StampDiff(void);

void Timer_Delay(uint32_t seconds);

/* Stop request for the threads that wait on the board clock: from the
 * request to the clear, every sleep and delay returns at once (a sleep in
 * progress is woken) and the WLAN waits end with their time-out result.
 * Any thread. */
void Timer_RequestStop(void);
void Timer_ClearStop(void);
bool Timer_StopRequested(void);

/* Writes the wall-clock time as 10 digits of seconds and 4 digits of
 * 1/10,000 s into text (at least 15 characters). 0 or -1. */
int Timer_ClockSet(char* text);
/* Prints the resolution of clock ids 0 to 3. */
void Timer_Source(void);

#ifdef __cplusplus
}
#endif

#endif
