#ifndef VEX_BOARD_I2C_H
#define VEX_BOARD_I2C_H
/* I2C access through i2c-dev: two buses, one of them active. */

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define I2C_BUS_COUNT 2

/* Bus seam: every system call of the module goes through this table (libc
 * by default), so tests can put fake chips on the bus. */
typedef struct I2C_Bus {
    int (*open)(const char* path, int flags);
    int (*close)(int fd);
    int (*ioctl)(int fd, unsigned long request, void* arg);
    ssize_t (*read)(int fd, void* buffer, size_t count);
    ssize_t (*write)(int fd, const void* buffer, size_t count);
} I2C_Bus;

/* Null restores the libc table. The table must outlive its use. */
void I2C_SetBus(const I2C_Bus* bus);

/* Device path of a bus is this prefix and the bus number ("/dev/i2c-"
 * unless set; null restores it). The text must outlive its use. */
void I2C_SetDevicePrefix(const char* prefix);
const char* I2C_GetDevicePrefix(void);

/* Opens bus 0 or 1 read-write; the descriptor, or -1. */
int I2C_Init(uint8_t bus);
/* Closes both buses (the board keeps them for the life of the process). */
void I2C_Close(void);
int I2C_FileNumGet(uint8_t bus);
void I2C_BusActivSet(uint8_t bus);
uint8_t I2C_BusActivGet(void);

int I2C_AddrSetup(int fd, uint8_t address);
int I2C_ByteWrite(int fd, const uint8_t* data, size_t n);
int I2C_ByteRead(int fd, uint8_t* data, size_t n);
/* One write message: the register (or control) byte and n data bytes. */
int I2C_BlockWrite(int fd, uint8_t address, uint8_t reg, const uint8_t* data, size_t n);
/* One transaction: write the register byte, then read n bytes. */
int I2C_BlockRead(int fd, uint8_t address, uint8_t reg, uint8_t* data, size_t n);

#ifdef __cplusplus
}
#endif

#endif
