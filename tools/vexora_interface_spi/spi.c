#include "spi.h"

#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

_U8 spi_rcv_buf[SPI_RCV_BUF_SIZE];

static const char device_spi_tx[] = SPI_TX_DEVICE;
static const char device_spi_rx[] = SPI_RX_DEVICE;
static int fd_spi_tx = -1;
static int fd_spi_rx = -1;
static fd_set readfds;

static int libc_open(const char* path, int flags) { return open(path, flags); }
static int libc_ioctl(int fd, unsigned long request, void* arg) { return ioctl(fd, request, arg); }

static const SPI_Bus libc_bus = {libc_open, close, libc_ioctl, read, select};
static const SPI_Bus* bus = &libc_bus;

void SPI_SetBus(const SPI_Bus* table) { bus = table != NULL ? table : &libc_bus; }

_S32 SPI_Init(void) {
    SPI_Close(); /* a second init must not leak descriptors */
    fd_spi_tx = bus->open(device_spi_tx, O_RDWR);
    if (fd_spi_tx < 0) {
        perror("can't open spi_tx device");
        return -1;
    }
    fd_spi_rx = bus->open(device_spi_rx, O_RDONLY);
    if (fd_spi_rx < 0) {
        perror("can't open spi_rx device");
        return -1;
    }
    FD_ZERO(&readfds);
    return 0;
}

void SPI_Close(void) {
    if (fd_spi_tx >= 0) bus->close(fd_spi_tx);
    if (fd_spi_rx >= 0) bus->close(fd_spi_rx);
    fd_spi_tx = -1;
    fd_spi_rx = -1;
}

_S32 SPI_ReInit(void) {
    SPI_Close();
    return SPI_Init();
}

void SPI_Transfer(const _U8* bytes, _U8 length) {
    _U8 tx[SPI_XFER_BUF_SIZE];
    _U8 rx[SPI_XFER_BUF_SIZE];
    struct spi_ioc_transfer tr;
    size_t n = length < SPI_XFER_BUF_SIZE ? length : SPI_XFER_BUF_SIZE;

    memset(tx, 0, sizeof tx);
    memset(rx, 0, sizeof rx);
    memcpy(tx, bytes, n);
    memset(&tr, 0, sizeof tr);
    tr.tx_buf = (unsigned long)tx;
    tr.rx_buf = (unsigned long)rx;
    tr.len = (_U32)n;
    tr.speed_hz = SPI_TX_SPEED;
    tr.delay_usecs = SPI_TX_DELAY;
    tr.bits_per_word = SPI_TX_BITS;
    if (bus->ioctl(fd_spi_tx, SPI_IOC_MESSAGE(1), &tr) < 1) perror("can't send spi message");
}

_S32 SPI_Receive(void) {
    struct timeval timeout;
    int ready;
    ssize_t n;

    if (fd_spi_rx < 0 || fd_spi_rx >= FD_SETSIZE) return 0;
    FD_SET(fd_spi_rx, &readfds);
    timeout.tv_sec = 0;
    timeout.tv_usec = 5000;
    ready = bus->select(fd_spi_rx + 1, &readfds, NULL, NULL, &timeout);
    if (ready < 0) {
        perror("select");
        return 0;
    }
    if (ready == 0 || !FD_ISSET(fd_spi_rx, &readfds)) return 0;
    n = bus->read(fd_spi_rx, spi_rcv_buf, sizeof spi_rcv_buf);
    if (n < 0) {
        perror("read");
        return -1;
    }
    return (_S32)n;
}
