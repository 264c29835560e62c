#ifndef VEX_BOARD_MEAS_H
#define VEX_BOARD_MEAS_H
/* Supply and temperature measuring: the channel table, the result table
 * and the measuring cycle, one step per event-timer call. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MEAS_CHANNELS 9
#define MEAS_SCALED_CHANNELS 7
#define MEAS_INVALID 0x80

typedef struct {
    uint8_t u8Gain;  /* gain bits: 0 x1, 1 x2 */
    uint8_t u8Input; /* multiplexer input */
    int32_t s32Scale;
} RangeDataType;

typedef struct {
    uint8_t u8Status; /* bit 7: invalid */
    int32_t s32Value; /* 1/100 V */
} MeasDataType;

extern const RangeDataType RangeData[MEAS_CHANNELS];
extern MeasDataType MeasData[MEAS_CHANNELS];
/* Records 0 to 6 as the supply screen last showed them. */
extern MeasDataType MeasDataBuf[MEAS_SCALED_CHANNELS];

uint8_t MeasRangeDataSizeGet(void);
int MeasInit(void);
int MeasValueScale(uint8_t channel);
/* -1 when a record 0 to 6 differs from MeasDataBuf, else 0. */
int MeasValueCheck(void);
void MeasValueBuffer(void);
void MeasStateMachine(void);

#ifdef __cplusplus
}
#endif

#endif
