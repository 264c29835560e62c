#ifndef VEX_LINK_TIMESTAMP_H
#define VEX_LINK_TIMESTAMP_H
/* Millisecond stopwatch on the raw monotonic clock. Plain C, no library
 * dependencies (the probe tool compiles it as well). */

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

void Timestamp_PreSet(void);
void Timestamp_PostSet(void);
struct timespec Timestamp_PreGet(void);
struct timespec Timestamp_PostGet(void);
/* post - pre in milliseconds (also kept as the last difference). */
int Timestamp_Diff(void);

/* Clock seam: the function that reads the time (clock_gettime on
 * CLOCK_MONOTONIC_RAW by default). Null restores the default. */
typedef void (*Timestamp_ClockFn)(struct timespec* now);
void Timestamp_SetClock(Timestamp_ClockFn clock);

#ifdef __cplusplus
}
#endif

#endif
