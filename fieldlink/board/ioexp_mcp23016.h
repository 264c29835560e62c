#ifndef VEX_BOARD_IOEXP_MCP23016_H
#define VEX_BOARD_IOEXP_MCP23016_H
/* MCP23016 I/O expander on the active I2C bus: GP0 keys, GP1 LEDs and the
 * display reset. Each access is one self-addressed transaction. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IOEXP_ADDRESS 0x20
#define IOEXP_REG_GP0 0x00
#define IOEXP_REG_GP1 0x01
#define IOEXP_REG_IODIR0 0x06

/* Direction bytes (1 = input) of GP0 and GP1. */
int IOExpInit(uint8_t dir0, uint8_t dir1);
/* GP0 = low byte, GP1 = high byte. */
int IOExpWrite(uint16_t word);
/* GP0 = v and GP1 = 0: resets the display and lights both LEDs, so the
 * board never calls it. */
int IOExpLoByteWrite(uint8_t v);
/* GP1 = v, GP0 = 0. */
int IOExpHiByteWrite(uint8_t v);
/* GP1 << 8 | GP0, or -1. */
int32_t IOExpRead(void);
int32_t IOExpLoByteRead(void);
int32_t IOExpHiByteRead(void);

#ifdef __cplusplus
}
#endif

#endif
