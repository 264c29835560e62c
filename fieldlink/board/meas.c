#include "meas.h"

#include "adc_MCP3421.h"
#include "gpio.h"

#include <stdio.h>

const RangeDataType RangeData[MEAS_CHANNELS] = {
    {0, 0, 2048},  /* not shown */
    {0, 1, 801},   /* U In */
    {1, 2, 296},   /* U WLAN */
    {0, 3, 2048},  /* not shown */
    {0, 4, 2000},  /* temperature input "T" */
    {1, 5, 296},   /* U USB */
    {1, 6, 296},   /* U CPU */
    {0, 7, 65536}, /* zero reference, gain x1 */
    {1, 7, 65536}, /* zero reference, gain x2 */
};

MeasDataType MeasData[MEAS_CHANNELS];
MeasDataType MeasDataBuf[MEAS_SCALED_CHANNELS];

static uint8_t u8MeasState;
static uint8_t u8MeasChan;

uint8_t MeasRangeDataSizeGet(void) { return MEAS_CHANNELS; }

static int gpioStep(int result, const char* failure) {
    if (result < 0) puts(failure);
    return result;
}

int MeasInit(void) {
    u8MeasState = 0;
    u8MeasChan = 0;
    if (gpioStep(gpio_export_to_userspace(ADC_GPIO_S), "ERROR: meas gpio S export!") < 0 ||
        gpioStep(gpio_export_to_userspace(ADC_GPIO_T), "ERROR: meas gpio T export!") < 0 ||
        gpioStep(gpio_export_to_userspace(ADC_GPIO_U), "ERROR: meas gpio U export!") < 0 ||
        gpioStep(gpio_direction_set(ADC_GPIO_S, 0), "ERROR: meas gpio S direction!") < 0 ||
        gpioStep(gpio_direction_set(ADC_GPIO_T, 0), "ERROR: meas gpio T direction!") < 0 ||
        gpioStep(gpio_direction_set(ADC_GPIO_U, 0), "ERROR: meas gpio U direction!") < 0)
        return -1;
    for (int i = 0; i < MEAS_CHANNELS; ++i) MeasData[i].u8Status |= MEAS_INVALID;
    if (ADCSetting(0) < 0) {
        puts("ERROR: meas init setting!");
        return -1;
    }
    return 0;
}

int MeasValueScale(uint8_t channel) {
    int32_t raw = 0;
    int64_t t;
    if (channel >= MEAS_SCALED_CHANNELS) {
        puts("ERROR: meas scale wrong index!");
        return -1;
    }
    if (ADCSensorBreakGet()) {
        MeasData[channel].u8Status |= MEAS_INVALID;
        return 0;
    }
    ADCValueRawGet(channel, &raw);
    /* round(scale * raw / 65536), halves up */
    t = ((int64_t)RangeData[channel].s32Scale * raw) >> 15;
    MeasData[channel].s32Value = (int32_t)((t + (t & 1)) / 2);
    MeasData[channel].u8Status &= (uint8_t)~MEAS_INVALID;
    return 0;
}

int MeasValueCheck(void) {
    for (int i = 0; i < MEAS_SCALED_CHANNELS; ++i) {
        if (MeasData[i].u8Status != MeasDataBuf[i].u8Status || MeasData[i].s32Value != MeasDataBuf[i].s32Value)
            return -1;
    }
    return 0;
}

void MeasValueBuffer(void) {
    for (int i = 0; i < MEAS_SCALED_CHANNELS; ++i) MeasDataBuf[i] = MeasData[i];
}

/* State 1: result of the selected channel, then the next channel. */
static void readStep(void) {
    if (ADCReadMeas() < 0) puts("ERROR: adc read!");
    if (ADCValueRawSet(u8MeasChan) < 0) puts("ERROR: adc raw value!");
    if (u8MeasChan < MEAS_SCALED_CHANNELS) {
        if (ADCOffset(u8MeasChan) < 0) puts("ERROR: adc offset!");
        if (MeasValueScale(u8MeasChan) < 0) puts("ERROR: meas value scale!");
    }
    u8MeasChan = (uint8_t)(u8MeasChan + 1 < MEAS_CHANNELS ? u8MeasChan + 1 : 0);
    if (ADCSetting(u8MeasChan) < 0) puts("ERROR: adc setting!");
}

void MeasStateMachine(void) {
    if (u8MeasState == 0) {
        if (ADCStartMeas() < 0) puts("ERROR: adc start!");
        u8MeasState = 1;
        return;
    }
    readStep();
    u8MeasState = 0;
}
