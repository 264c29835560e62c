#include "temp_sense.h"

#include <fcntl.h>
#include <unistd.h>

#define TEMP_DEFAULT_DEVICE "/dev/cpu_temp"

static const char* devicePath = TEMP_DEFAULT_DEVICE;
static int u32FileDescr = -1;

void TempSense_SetDevice(const char* path) { devicePath = path ? path : TEMP_DEFAULT_DEVICE; }

const char* TempSense_GetDevice(void) { return devicePath; }

int TempSenseInit(uint8_t* error) {
    TempSenseClose();
    u32FileDescr = open(devicePath, O_RDONLY);
    if (u32FileDescr < 0) {
        if (error) *error = 1;
        return -1;
    }
    return 0;
}

int TempSenseGet(uint8_t* value, uint8_t* error) {
    uint8_t byte;
    if (u32FileDescr >= 0) {
        /* Each read hands out the current temperature from the start; a
         * device without a position ignores the seek. */
        (void)lseek(u32FileDescr, 0, SEEK_SET);
    }
    if (u32FileDescr < 0 || read(u32FileDescr, &byte, 1) != 1) {
        if (error) *error = 1;
        return -1;
    }
    *value = byte;
    return 0;
}

void TempSenseClose(void) {
    if (u32FileDescr >= 0) close(u32FileDescr);
    u32FileDescr = -1;
}
