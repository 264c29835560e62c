#include "spi.h"

#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static const char defaultTxDevice[] = "/dev/spidev0.0";
static const char defaultRxDevice[] = "/dev/spistream0";

static char* device_spi_tx = (char*)defaultTxDevice;
static char* device_spi_rx = (char*)defaultRxDevice;
static int fd_spi_tx = -1;
static int fd_spi_rx = -1;
static fd_set readfds;
static uint8_t spi_rcv_buf[SPI_RCV_BUF_SIZE];

static int libcOpen(const char* path, int flags) { return open(path, flags); }
static int libcIoctl(int fd, unsigned long request, void* arg) { return ioctl(fd, request, arg); }

static const SPI_Bus libcBus = {libcOpen, close, libcIoctl, read, select};
static const SPI_Bus* bus = &libcBus;

void SPI_SetBus(const SPI_Bus* table) { bus = table ? table : &libcBus; }

const char* SPI_GetTxDevice(void) { return device_spi_tx; }

const char* SPI_GetRxDevice(void) { return device_spi_rx; }

/* Replaces *slot by a private copy of path; the old copy is released unless
 * it is the built-in default. */
static int setPath(char** slot, const char* path, const char* builtin) {
    char* copy = (char*)calloc(strlen(path) + 1, 1);
    if (copy == NULL) {
        perror("calloc");
        return -1;
    }
    memcpy(copy, path, strlen(path));
    if (*slot != builtin) free(*slot);
    *slot = copy;
    return 0;
}

void SPI_SetRxDevice(const char* path) {
    if (path == NULL) {
        if (device_spi_rx != defaultRxDevice) free(device_spi_rx);
        device_spi_rx = (char*)defaultRxDevice;
        return;
    }
    setPath(&device_spi_rx, path, defaultRxDevice);
}

int SPI_Init(const char* path, int* error) {
    if (path != NULL && path != device_spi_tx && setPath(&device_spi_tx, path, defaultTxDevice) < 0) {
        if (error) *error = 3;
        return -1;
    }
    fd_spi_tx = bus->open(device_spi_tx, O_RDWR);
    if (fd_spi_tx < 0) {
        perror("can't open spi_tx device");
        if (error) *error = 1;
        return -1;
    }
    fd_spi_rx = bus->open(device_spi_rx, O_RDONLY);
    if (fd_spi_rx < 0) {
        perror("can't open spi_rx device");
        bus->close(fd_spi_tx);
        fd_spi_tx = -1;
        if (error) *error = 2;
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

int SPI_ReInit(void) {
    int error = 0;
    SPI_Close();
    return SPI_Init(NULL, &error) < 0 ? -1 : 0;
}

void SPI_Transfer(const uint8_t* buffer, uint8_t length) {
    uint8_t tx[SPI_XFER_BUF_SIZE];
    uint8_t rx[SPI_XFER_BUF_SIZE];
    struct spi_ioc_transfer tr;
    size_t n = length < SPI_XFER_BUF_SIZE ? length : SPI_XFER_BUF_SIZE;

    memset(tx, 0, sizeof tx);
    memset(rx, 0, sizeof rx);
    memcpy(tx, buffer, n);
    memset(&tr, 0, sizeof tr);
    tr.tx_buf = (unsigned long)tx;
    tr.rx_buf = (unsigned long)rx;
    tr.len = (uint32_t)n;
    tr.speed_hz = SPI_SPEED_HZ;
    tr.delay_usecs = 0;
    tr.bits_per_word = 8;
    tr.cs_change = 0;
    if (bus->ioctl(fd_spi_tx, SPI_IOC_MESSAGE(1), &tr) < 1) perror("can't send spi message");
}

int SPI_Receive(void) {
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
    return (int)n;
}

const uint8_t* SPI_RxBuffer(void) { return spi_rcv_buf; }
