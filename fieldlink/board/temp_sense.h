#ifndef VEX_BOARD_TEMP_SENSE_H
#define VEX_BOARD_TEMP_SENSE_H
/* CPU temperature in degrees Celsius, one byte per read of "/dev/cpu_temp". */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The device ("/dev/cpu_temp" unless set; null restores it). The text must
 * outlive its use. */
void TempSense_SetDevice(const char* path);
const char* TempSense_GetDevice(void);

/* Opens the device and keeps it. 0, or -1 with *error = 1. */
int TempSenseInit(uint8_t* error);
/* One byte from the device into *value. 0, or -1 with *error = 1. */
int TempSenseGet(uint8_t* value, uint8_t* error);
void TempSenseClose(void);

#ifdef __cplusplus
}
#endif

#endif
