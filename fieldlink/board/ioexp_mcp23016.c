#include "ioexp_mcp23016.h"

#include "i2c.h"

static int activeBus(void) { return I2C_FileNumGet(I2C_BusActivGet()); }

int IOExpInit(uint8_t dir0, uint8_t dir1) {
    const uint8_t data[2] = {dir0, dir1};
    return I2C_BlockWrite(activeBus(), IOEXP_ADDRESS, IOEXP_REG_IODIR0, data, 2);
}

int IOExpWrite(uint16_t word) {
    const uint8_t data[2] = {(uint8_t)(word & 0xFF), (uint8_t)(word >> 8)};
    return I2C_BlockWrite(activeBus(), IOEXP_ADDRESS, IOEXP_REG_GP0, data, 2);
}

int IOExpLoByteWrite(uint8_t v) { return IOExpWrite(v); }

int IOExpHiByteWrite(uint8_t v) { return IOExpWrite((uint16_t)(v << 8)); }

int32_t IOExpRead(void) {
    uint8_t data[2] = {0, 0};
    if (I2C_BlockRead(activeBus(), IOEXP_ADDRESS, IOEXP_REG_GP1, data, 2) < 0) return -1;
    return (int32_t)((data[0] << 8) | data[1]);
}

int32_t IOExpLoByteRead(void) {
    int32_t word = IOExpRead();
    return word < 0 ? -1 : (word & 0xFF);
}

int32_t IOExpHiByteRead(void) {
    int32_t word = IOExpRead();
    return word < 0 ? -1 : ((word >> 8) & 0xFF);
}
