#include "com.h"

#include "crc.h"
#include "spi.h"
#include "timestamp.h"
#include "uart.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static uint8_t u8ComPort;
static uint8_t* Com_BufPtr;
static char Com_IdStr[3] = "A0";
static uint8_t error_flag;
static int timeoutMs = COM_TIMEOUT_MS;

/* Reply collection state of one exchange. */
static size_t stored;
static uint8_t lastByte;

int Com_Init(uint8_t port) {
    if (port != 'S' && port != 'U') {
        fprintf(stderr, "wrong comport\n");
        return -1;
    }
    u8ComPort = port;
    free(Com_BufPtr);  /* a second init without close must not leak */
    Com_BufPtr = (uint8_t*)calloc(COM_BUF_SIZE, 1);
    if (Com_BufPtr == NULL) {
        perror("com init: calloc");
        return -1;
    }
    return 0;
}

void Com_Close(void) {
    free(Com_BufPtr);
    Com_BufPtr = NULL;
}

int Com_ReInit(void) {
    Com_Close();
    return Com_Init(u8ComPort);
}

void Com_SetTimeout(int ms) { timeoutMs = ms > 0 ? ms : COM_TIMEOUT_MS; }

int Com_GetTimeout(void) { return timeoutMs; }

void Com_NextId(char* id) {
    if (++id[1] > '9') {
        id[1] = '0';
        if (++id[0] > 'Y') id[0] = 'A';
    }
}

int Com_BuildFrame(char* frame, size_t size, const char* address, const char* id, const char* instruction) {
    size_t a = strlen(address), i = strlen(instruction);
    size_t len = 1 + a + 2 + i + 1, k;

    if (len + 4 + 1 > size) return -1;
    frame[0] = '*';
    memcpy(frame + 1, address, a);
    memcpy(frame + 1 + a, id, 2);
    memcpy(frame + 3 + a, instruction, i);
    frame[len - 1] = '|';
    CRC_Init();
    for (k = 1; k < len; ++k) CRC_Calc((uint8_t)frame[k]);
    snprintf(frame + len, 5, "%.4X", (unsigned)CRC_ResultGet());
    return (int)(len + 4);
}

int Com_CheckReply(uint8_t* reply, size_t count) {
    char computed[5];
    size_t n;

    if (count < 5) return COM_ERR_CRC;  /* cannot hold CRC and ETX */
    n = count - 5;
    reply[count - 1] = '\0';
    snprintf(computed, sizeof computed, "%.4X", (unsigned)CRC_Fast(reply, n));
    if (memcmp(computed, reply + n, 4) != 0) return COM_ERR_CRC;
    reply[n] = '\0';
    return COM_ERR_NONE;
}

static void store(const uint8_t* bytes, size_t count) {
    size_t k;
    for (k = 0; k < count; ++k) {
        uint8_t b = bytes[k] == 0x00 ? 0xFF : bytes[k];
        lastByte = b;
        if (stored < COM_BUF_SIZE && Com_BufPtr != NULL) Com_BufPtr[stored++] = b;
    }
}

static void sendFrame(const char* frame, int len) {
    int k;
    if (u8ComPort == 'S') {
        SPI_Transfer((const uint8_t*)frame, (uint8_t)len);
    } else if (u8ComPort == 'U') {
        for (k = 0; k < len; ++k) Uart_Write((const uint8_t*)frame + k);
    }
}

/* One read of the port; true when bytes came. */
static int receive(void) {
    if (u8ComPort == 'S') {
        int n = SPI_Receive();
        if (n > 0) {
            Timestamp_PreSet();
            store(SPI_RxBuffer(), (size_t)n);
            return 1;
        }
    } else if (u8ComPort == 'U') {
        uint8_t b;
        if (Uart_Read(&b) == 1) {
            Timestamp_PreSet();
            store(&b, 1);
            return 1;
        }
    }
    return 0;
}

static int fail(uint8_t code, char** answer, uint8_t* error) {
    if (code != COM_ERR_OVERRUN) *answer = NULL;
    *error = code;
    if (code != COM_ERR_REFUSED) error_flag = 1;
    return -1;
}

int Com_Tranceive(const char* address, const char* instruction, char** answer, char* id, uint8_t* error) {
    static const struct timespec idle = {0, 50000};
    char frame[COM_FRAME_SIZE];
    int len, late = 0;

    if (address == NULL || instruction == NULL || answer == NULL || id == NULL || error == NULL) return -1;
    memcpy(id, Com_IdStr, 3);
    len = Com_BuildFrame(frame, sizeof frame, address, Com_IdStr, instruction);
    if (len < 0) {
        fprintf(stderr, "ERROR com: instruction too long for the frame, not sent\n");
        return fail(COM_ERR_REFUSED, answer, error);
    }
    if (u8ComPort != 0 && Com_BufPtr == NULL) {
        fprintf(stderr, "ERROR com: link closed, not sent\n");
        return fail(COM_ERR_REFUSED, answer, error);
    }

    if (error_flag) {
        error_flag = 0;
        if (u8ComPort == 'S') SPI_ReInit();
        else if (u8ComPort == 'U') Uart_ReInit();
    }
    sendFrame(frame, len);
    Com_NextId(Com_IdStr);

    stored = 0;
    lastByte = 0;
    /* A deadline found passed after an empty read is only a time-out when one
     * more read still finds nothing: a caller held up past its time-out
     * reads the bytes that came meanwhile. */
    Timestamp_PreSet();
    for (;;) {
        if (receive()) {
            if (lastByte == COM_ETX) break;
            late = 0;
            continue;
        }
        if (late) break;
        Timestamp_PostSet();
        late = Timestamp_Diff() >= timeoutMs;
        if (!late) nanosleep(&idle, NULL);
    }

    if (stored >= COM_BUF_SIZE) {
        Com_BufPtr[COM_BUF_SIZE - 1] = '\0';
        return fail(COM_ERR_OVERRUN, answer, error);
    }
    if (lastByte != COM_ETX) return fail(COM_ERR_TIMEOUT, answer, error);
    if (Com_CheckReply(Com_BufPtr, stored) != COM_ERR_NONE) return fail(COM_ERR_CRC, answer, error);
    *answer = (char*)Com_BufPtr;
    *error = COM_ERR_NONE;
    return 0;
}
