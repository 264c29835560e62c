#include "uart.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

const char* Uart_DevFile = UART_DEFAULT_DEVICE;

static int fd_uart = -1;
static struct termios uart_sys_flags;
static int flags_saved;

void Uart_SetDevFile(const char* path) { Uart_DevFile = path != NULL ? path : UART_DEFAULT_DEVICE; }

_S32 Uart_Init(void) {
    struct termios raw;

    if (fd_uart >= 0) Uart_Close();
    fd_uart = open(Uart_DevFile, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_uart < 0) {
        perror("open_port: Unable to open port");
        return -1;
    }
    if (tcgetattr(fd_uart, &uart_sys_flags) < 0) return -1; /* not a terminal */
    flags_saved = 1;
    raw = uart_sys_flags;
    cfmakeraw(&raw);
    if (cfsetspeed(&raw, _BAUDRATE) < 0) return -1;
    tcsetattr(fd_uart, TCSAFLUSH, &raw);
    return 0;
}

void Uart_Close(void) {
    if (fd_uart < 0) return;
    if (flags_saved) tcsetattr(fd_uart, TCSANOW, &uart_sys_flags);
    close(fd_uart);
    fd_uart = -1;
    flags_saved = 0;
}

_S32 Uart_ReInit(void) {
    Uart_Close();
    return Uart_Init();
}

_S32 Uart_Write(const _U8* byte) { return (_S32)write(fd_uart, byte, 1); }

_S32 Uart_Read(_U8* byte) { return (_S32)read(fd_uart, byte, 1); }
