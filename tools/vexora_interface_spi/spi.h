#ifndef VX_SPI_H
#define VX_SPI_H
/* The SPI transmit device and the SPI stream receive device. Present in the
 * tool, not used by its dialogue. */

#include "vx_typedefine.h"

#include <stddef.h>
#include <sys/select.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPI_RCV_BUF_SIZE 512000
#define SPI_XFER_BUF_SIZE 128
#define SPI_TX_SPEED 6000000
#define SPI_TX_BITS 8
#define SPI_TX_DELAY 0
#define SPI_TX_DEVICE "/dev/spidev0.2"
#define SPI_RX_DEVICE "/dev/spistream0"

extern _U8 spi_rcv_buf[SPI_RCV_BUF_SIZE];

/* Every system call of the module goes through this table (libc by
 * default), so tests can stand in for the devices. */
typedef struct SPI_Bus {
    int (*open)(const char* path, int flags);
    int (*close)(int fd);
    int (*ioctl)(int fd, unsigned long request, void* arg);
    ssize_t (*read)(int fd, void* buffer, size_t count);
    int (*select)(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, struct timeval* timeout);
} SPI_Bus;

/* Null restores the libc table. The table must outlive its use. */
void SPI_SetBus(const SPI_Bus* bus);

/* Opens the transmit device read-write and the receive device read-only.
 * 0 or -1 (when only the receive device fails, the transmit one stays open). */
_S32 SPI_Init(void);
void SPI_Close(void);
_S32 SPI_ReInit(void);

/* One full-duplex transfer of `length` bytes (at most 128); the received
 * bytes are not used. A failure is printed only. */
void SPI_Transfer(const _U8* bytes, _U8 length);

/* Waits up to 5 ms for the receive device and reads what is there into
 * spi_rcv_buf: the count, 0 when nothing came or select failed, -1 when the
 * read failed. */
_S32 SPI_Receive(void);

#ifdef __cplusplus
}
#endif

#endif
