#ifndef VEX_BOARD_ADC_MCP3421_H
#define VEX_BOARD_ADC_MCP3421_H
/* MCP3421 18-bit ADC at 0x69 on the active I2C bus (plain transfers after
 * the address is selected), behind an 8-way multiplexer on GPIO 17, 19
 * and 20. Messages go to standard output; 0 or -1. */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ADC_ADDRESS 0x69
#define ADC_CONFIG 0x0C /* one-shot, 18 bits, gain x1 */
#define ADC_START 0x80
#define ADC_READY_TIMEOUT_MS 100
#define ADC_CHANNELS 9
#define ADC_SENSOR_BREAK 0x1FF01
#define ADC_GPIO_S 17
#define ADC_GPIO_T 19
#define ADC_GPIO_U 20

int ADCInit(void);
int ADCStartMeas(void);
/* Waits up to 100 ms for the result. A failed read, a time-out, a value
 * of 0x1FF01 or more, or a conversion on an input the multiplexer may not
 * have reached sets the sensor break. */
int ADCReadMeas(void);
int ADCMultiplex(uint8_t input);
/* Gain and multiplexer input of a channel for the next conversion; -1
 * also when the multiplexer could not be set. */
int ADCSetting(uint8_t channel);
/* Subtracts the zero reference of the channel's gain from the working
 * value (the stored raw value, which is what gets scaled, stays). */
int ADCOffset(uint8_t channel);
int ADCValueRawSet(uint8_t channel);
int ADCValueRawGet(uint8_t channel, int32_t* value);
bool ADCSensorBreakGet(void);

#ifdef __cplusplus
}
#endif

#endif
