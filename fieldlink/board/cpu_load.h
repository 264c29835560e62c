#ifndef VEX_BOARD_CPU_LOAD_H
#define VEX_BOARD_CPU_LOAD_H
/* CPU load in percent from the counters of "/proc/stat". */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The counter file ("/proc/stat" unless set; null restores it). The text
 * must outlive its use. */
void Cpu_SetStatPath(const char* path);
const char* Cpu_GetStatPath(void);

/* Takes the first sample. 0, or -1 with *error = 1. */
int Cpu_LoadInit(uint8_t* error);
/* Load since the last sample into *load. 0, or -1. */
int Cpu_LoadGet(uint8_t* load, uint8_t* error);

#ifdef __cplusplus
}
#endif

#endif
