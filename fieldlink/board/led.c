#include "led.h"

#include "ioexp_mcp23016.h"

int LED_Init(void) { return LED_Clr(LED_START | LED_ERROR); }

int LED_Set(uint8_t mask) {
    int32_t gp1 = IOExpHiByteRead();
    if (gp1 < 0) return -1;
    return IOExpHiByteWrite((uint8_t)(gp1 & ~mask));
}

int LED_Clr(uint8_t mask) {
    int32_t gp1 = IOExpHiByteRead();
    if (gp1 < 0) return -1;
    return IOExpHiByteWrite((uint8_t)(gp1 | mask));
}
