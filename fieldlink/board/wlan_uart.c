#include "wlan_uart.h"

#include <fcntl.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

static const char* wlanDevice = WLAN_UART_DEFAULT_DEVICE;
static int fd_wlan = -1;
static struct termios wlan_sys_flags;

void WLAN_Uart_SetDevice(const char* path) { wlanDevice = path ? path : WLAN_UART_DEFAULT_DEVICE; }

const char* WLAN_Uart_GetDevice(void) { return wlanDevice; }

int WLAN_Uart_Init(void) {
    struct termios raw;

    WLAN_Uart_Close();
    fd_wlan = open(wlanDevice, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_wlan < 0) {
        perror("wlan uart init: Unable to open port");
        return -1;
    }
    if (tcgetattr(fd_wlan, &wlan_sys_flags) < 0) {
        perror("wlan uart init: Unable to read the port settings");
        close(fd_wlan);
        fd_wlan = -1;
        return -1;
    }
    raw = wlan_sys_flags;
    cfmakeraw(&raw);
    if (cfsetspeed(&raw, B115200) < 0 || tcsetattr(fd_wlan, TCSAFLUSH, &raw) < 0) {
        perror("wlan uart init: Unable to set baudrate");
        return -1;
    }
    return 0;
}

void WLAN_Uart_Close(void) {
    if (fd_wlan < 0) return;
    tcsetattr(fd_wlan, TCSANOW, &wlan_sys_flags);
    close(fd_wlan);
    fd_wlan = -1;
}

int WLAN_Uart_ReInit(void) {
    WLAN_Uart_Close();
    return WLAN_Uart_Init();
}

int WLAN_Uart_Write(uint8_t* byte) { return (int)write(fd_wlan, byte, 1); }

int WLAN_Uart_Read(uint8_t* byte) { return (int)read(fd_wlan, byte, 1); }

int WLAN_Uart_ReadN(uint8_t* buffer, int n) {
    if (buffer == NULL || n <= 0) return -1;
    return (int)read(fd_wlan, buffer, (size_t)n);
}
