#ifndef VEX_LINK_SPI_H
#define VEX_LINK_SPI_H
/* SPI port of the instrument link: frames go out through a spidev transmit
 * device, replies come in chunks from a streaming receive device. */

#include <stddef.h>
#include <stdint.h>
#include <sys/select.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPI_RCV_BUF_SIZE 64000
#define SPI_XFER_BUF_SIZE 128
#define SPI_SPEED_HZ 6000000

/* Bus seam: every system call of the module goes through this table (libc
 * by default), so tests can stand in for spidev and the streaming device. */
typedef struct SPI_Bus {
    int (*open)(const char* path, int flags);
    int (*close)(int fd);
    int (*ioctl)(int fd, unsigned long request, void* arg);
    ssize_t (*read)(int fd, void* buffer, size_t count);
    int (*select)(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, struct timeval* timeout);
} SPI_Bus;

/* Null restores the libc table. The table must outlive its use. */
void SPI_SetBus(const SPI_Bus* bus);

/* Device paths. The transmit path is replaced by SPI_Init's argument; the
 * receive path is "/dev/spistream0" unless set (null restores it). */
const char* SPI_GetTxDevice(void);
void SPI_SetRxDevice(const char* path);
const char* SPI_GetRxDevice(void);

/* Opens both devices; a non-null path becomes the transmit path. Error out:
 * 1 transmit device, 2 receive device, 3 allocation. 0 or -1. */
int SPI_Init(const char* path, int* error);
void SPI_Close(void);
int SPI_ReInit(void);

/* One full-duplex transfer of `length` bytes (at most 128); the received
 * bytes are discarded. A failure is printed only. */
void SPI_Transfer(const uint8_t* buffer, uint8_t length);

/* Waits up to 5 ms for the receive device; returns the count of bytes read
 * into the receive buffer, 0 when none came, negative on a failed read. */
int SPI_Receive(void);
const uint8_t* SPI_RxBuffer(void);

#ifdef __cplusplus
}
#endif

#endif
