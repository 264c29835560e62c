#include "i2c.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#define I2C_DEFAULT_PREFIX "/dev/i2c-"

static int I2C_FileNum[I2C_BUS_COUNT] = {-1, -1};
static uint8_t I2C_BusActiv = 0;
static const char* devicePrefix = I2C_DEFAULT_PREFIX;

static int libcOpen(const char* path, int flags) { return open(path, flags); }
static int libcIoctl(int fd, unsigned long request, void* arg) { return ioctl(fd, request, arg); }

static const I2C_Bus libcBus = {libcOpen, close, libcIoctl, read, write};
static const I2C_Bus* bus = &libcBus;

void I2C_SetBus(const I2C_Bus* table) { bus = table ? table : &libcBus; }

void I2C_SetDevicePrefix(const char* prefix) { devicePrefix = prefix ? prefix : I2C_DEFAULT_PREFIX; }

const char* I2C_GetDevicePrefix(void) { return devicePrefix; }

int I2C_Init(uint8_t index) {
    char path[256];
    if (index >= I2C_BUS_COUNT) {
        puts("ERROR wrong bus index!!");
        return -1;
    }
    snprintf(path, sizeof path, "%s%d", devicePrefix, index);
    I2C_FileNum[index] = bus->open(path, O_RDWR);
    if (I2C_FileNum[index] < 0) printf("ERROR opening %s!!\n", path);
    return I2C_FileNum[index];
}

void I2C_Close(void) {
    for (int i = 0; i < I2C_BUS_COUNT; ++i) {
        if (I2C_FileNum[i] >= 0) bus->close(I2C_FileNum[i]);
        I2C_FileNum[i] = -1;
    }
}

int I2C_FileNumGet(uint8_t index) { return index < I2C_BUS_COUNT ? I2C_FileNum[index] : -1; }

void I2C_BusActivSet(uint8_t index) { I2C_BusActiv = index; }

uint8_t I2C_BusActivGet(void) { return I2C_BusActiv; }

int I2C_AddrSetup(int fd, uint8_t address) {
    int result = bus->ioctl(fd, I2C_SLAVE, (void*)(uintptr_t)address);
    if (result < 0) {
        puts("ERROR: i2c addr_setup failed!!!");
        return result;
    }
    return 0;
}

int I2C_ByteWrite(int fd, const uint8_t* data, size_t n) {
    if (bus->write(fd, data, n) != (ssize_t)n) {
        puts("ERROR: i2c byte_write() failed!!!");
        return -1;
    }
    return 0;
}

int I2C_ByteRead(int fd, uint8_t* data, size_t n) {
    if (bus->read(fd, data, n) != (ssize_t)n) {
        puts("ERROR: i2c byte_read() failed!!!");
        return -1;
    }
    return 0;
}

int I2C_BlockWrite(int fd, uint8_t address, uint8_t reg, const uint8_t* data, size_t n) {
    struct i2c_msg message;
    struct i2c_rdwr_ioctl_data transaction;
    uint8_t* buffer = (uint8_t*)malloc(n + 1);
    int result;

    if (buffer == NULL) {
        puts("ERROR: i2c block_write() failed!!!");
        return -1;
    }
    buffer[0] = reg;
    if (n > 0) memcpy(buffer + 1, data, n);
    message.addr = address;
    message.flags = 0;
    message.len = (uint16_t)(n + 1);
    message.buf = buffer;
    transaction.msgs = &message;
    transaction.nmsgs = 1;
    result = bus->ioctl(fd, I2C_RDWR, &transaction);
    free(buffer);
    if (result < 0) {
        puts("ERROR: i2c block_write() failed!!!");
        return -1;
    }
    return 0;
}

int I2C_BlockRead(int fd, uint8_t address, uint8_t reg, uint8_t* data, size_t n) {
    struct i2c_msg messages[2];
    struct i2c_rdwr_ioctl_data transaction;
    int result;

    messages[0].addr = address;
    messages[0].flags = 0;
    messages[0].len = 1;
    messages[0].buf = &reg;
    messages[1].addr = address;
    messages[1].flags = I2C_M_RD;
    messages[1].len = (uint16_t)n;
    messages[1].buf = data;
    transaction.msgs = messages;
    transaction.nmsgs = 2;
    result = bus->ioctl(fd, I2C_RDWR, &transaction);
    if (result < 0) {
        puts("ERROR: i2c block_read() failed!!!");
        return result;
    }
    return 0;
}
