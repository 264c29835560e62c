#include "uart.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char defaultDevice[] = "/dev/ttymxc1";

static char* Uart_DevFile = (char*)defaultDevice;
static int fd_uart = -1;
static struct termios uart_sys_flags;
static int settingsSaved;
static speed_t spBaudrate;

const char* Uart_GetDevice(void) { return Uart_DevFile; }

int Uart_Init(const char* path, speed_t speed, int* error) {
    struct termios raw;

    if (path != NULL && path != Uart_DevFile) {
        char* copy = (char*)calloc(strlen(path) + 1, 1);
        if (copy == NULL) {
            perror("calloc");
            if (error) *error = 1;
            return -1;
        }
        memcpy(copy, path, strlen(path));
        if (Uart_DevFile != defaultDevice) free(Uart_DevFile);
        Uart_DevFile = copy;
    }
    fd_uart = open(Uart_DevFile, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_uart < 0 || tcgetattr(fd_uart, &uart_sys_flags) < 0) {
        perror("uart init: Unable to open port");
        if (fd_uart >= 0) close(fd_uart);
        fd_uart = -1;
        if (error) *error = 2;
        return -1;
    }
    settingsSaved = 1;
    raw = uart_sys_flags;
    cfmakeraw(&raw);
    if (cfsetspeed(&raw, speed != 0 ? speed : B921600) < 0) {
        perror("uart_init: Unable to set baudrate");
        if (error) *error = 3;
        return -1;
    }
    spBaudrate = speed;
    tcflush(fd_uart, TCIFLUSH);
    tcsetattr(fd_uart, TCSANOW, &raw);
    return 0;
}

void Uart_Close(void) {
    if (fd_uart < 0) return;
    if (settingsSaved) tcsetattr(fd_uart, TCSANOW, &uart_sys_flags);
    close(fd_uart);
    fd_uart = -1;
    settingsSaved = 0;
}

int Uart_ReInit(void) {
    int error = 0;
    Uart_Close();
    return Uart_Init(NULL, spBaudrate, &error) < 0 ? -1 : 0;
}

void Uart_Write(const uint8_t* byte) {
    if (write(fd_uart, byte, 1) != 1) perror("uart write");
}

int Uart_Read(uint8_t* byte) { return (int)read(fd_uart, byte, 1); }
