#include "adc_MCP3421.h"

#include "gpio.h"
#include "i2c.h"
#include "meas.h"
#include "timer.h"

#include <stdio.h>

static int32_t s32ADCValue;
static int32_t s32ADCValueRaw[ADC_CHANNELS];
static bool bSensorBreak;
static uint8_t u8ADCGain;
/* The last multiplexer setting failed: the input is unknown. */
static bool bInputUnknown;

static int activeBus(void) { return I2C_FileNumGet(I2C_BusActivGet()); }

/* Reads 4 bytes until the configuration byte's ready bit is 0, for at most
 * 100 ms on the board clock. 0, -1 read failure, -2 time-out. */
static int readWhenReady(int fd, uint8_t* bytes) {
    struct timespec start, now;
    Timer_Now(&start);
    for (;;) {
        if (I2C_ByteRead(fd, bytes, 4) < 0) return -1;
        if ((bytes[3] & 0x80) == 0) return 0;
        Timer_Now(&now);
        if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 >= ADC_READY_TIMEOUT_MS)
            return -2;
        Timer_SleepMs(1);
    }
}

int ADCInit(void) {
    int fd = activeBus();
    uint8_t bytes[4];
    const uint8_t config = ADC_CONFIG;
    int ready;

    if (I2C_AddrSetup(fd, ADC_ADDRESS) < 0) return -1;
    if (I2C_ByteRead(fd, bytes, 1) < 0) {
        puts("ERROR: adc init ic not found!");
        return -1;
    }
    if (I2C_ByteWrite(fd, &config, 1) < 0) {
        puts("ERROR: adc init setting!");
        return -1;
    }
    ready = readWhenReady(fd, bytes);
    if (ready == -1) puts("ERROR: adc init bytes read!");
    if (ready == -2) puts("ERROR: adc init timeout!");
    return ready < 0 ? -1 : 0;
}

int ADCStartMeas(void) {
    int fd = activeBus();
    const uint8_t config = (uint8_t)(ADC_START | ADC_CONFIG | u8ADCGain);

    bSensorBreak = false;
    if (I2C_AddrSetup(fd, ADC_ADDRESS) < 0) {
        puts("ERROR: adc start addr setup!");
        return -1;
    }
    if (I2C_ByteWrite(fd, &config, 1) < 0) {
        puts("ERROR: adc start setting!");
        return -1;
    }
    return 0;
}

int ADCReadMeas(void) {
    int fd = activeBus();
    uint8_t bytes[4];
    int ready;

    if (I2C_AddrSetup(fd, ADC_ADDRESS) < 0) {
        puts("ERROR: adc read setup!");
        return -1;
    }
    ready = readWhenReady(fd, bytes);
    if (ready < 0) {
        puts(ready == -1 ? "ERROR: adc read value!" : "ERROR: adc read timout!");
        bSensorBreak = true;
        return -1;
    }
    /* Unsigned bytes: a negative reading lands above the break limit. */
    s32ADCValue = bytes[0] * 65536 + bytes[1] * 256 + bytes[2];
    if (s32ADCValue >= ADC_SENSOR_BREAK || bInputUnknown) bSensorBreak = true;
    return 0;
}

int ADCMultiplex(uint8_t input) {
    if (gpio_value_set(ADC_GPIO_S, input & 1) < 0) {
        puts("ERROR: adc mpx A!");
        return -1;
    }
    if (gpio_value_set(ADC_GPIO_T, (input >> 1) & 1) < 0) {
        puts("ERROR: adc mpx B!");
        return -1;
    }
    if (gpio_value_set(ADC_GPIO_U, (input >> 2) & 1) < 0) {
        puts("ERROR: adc mpx C!");
        return -1;
    }
    return 0;
}

int ADCSetting(uint8_t channel) {
    if (channel >= ADC_CHANNELS) {
        puts("ERROR: adc setting out of range table!");
        return -1;
    }
    u8ADCGain = RangeData[channel].u8Gain;
    bInputUnknown = ADCMultiplex(RangeData[channel].u8Input) < 0;
    if (bInputUnknown) {
        puts("ERROR: adc setting mpx!");
        return -1;
    }
    return 0;
}

int ADCOffset(uint8_t channel) {
    if (channel >= ADC_CHANNELS || RangeData[channel].u8Gain > 1) {
        puts("ERROR: adc offset index wrong!");
        return -1;
    }
    s32ADCValue -= s32ADCValueRaw[RangeData[channel].u8Gain == 0 ? 7 : 8];
    return 0;
}

int ADCValueRawSet(uint8_t channel) {
    if (channel >= ADC_CHANNELS) {
        puts("ERROR: adc raw value set index wrong!");
        return -1;
    }
    s32ADCValueRaw[channel] = s32ADCValue;
    return 0;
}

int ADCValueRawGet(uint8_t channel, int32_t* value) {
    if (channel >= ADC_CHANNELS) {
        puts("ERROR: adc raw value set index wrong!");
        return -1;
    }
    *value = s32ADCValueRaw[channel];
    return 0;
}

bool ADCSensorBreakGet(void) { return bSensorBreak; }
