#include "com.h"

#include "crc.h"
#include "timestamp.h"
#include "uart.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static _U8 Com_IdStr[3] = "A0";
static _U8* Com_BufPtr;
static _U8 error_flag;
static _S32 timeout_ms = COM_TIMEOUT_MS;

_S32 Com_Init(void) {
    free(Com_BufPtr); /* a second init without close must not leak */
    Com_BufPtr = (_U8*)calloc(COM_BUF_SIZE, 1);
    if (Com_BufPtr == NULL) {
        perror("calloc");
        return -1;
    }
    return 0;
}

void Com_Close(void) {
    if (Com_BufPtr != NULL) {
        free(Com_BufPtr);
        Com_BufPtr = NULL;
    }
}

_S32 Com_ReInit(void) {
    Com_Close();
    return Com_Init();
}

void Com_SetTimeout(_S32 ms) { timeout_ms = ms > 0 ? ms : COM_TIMEOUT_MS; }

_S32 Com_GetTimeout(void) { return timeout_ms; }

static void Com_IdInc(void) {
    if (++Com_IdStr[1] > '9') {
        Com_IdStr[1] = '0';
        if (++Com_IdStr[0] > 'Y') Com_IdStr[0] = 'A';
    }
}

static void Com_Print(const _U8* text) {
    for (; *text != '\0'; ++text) Uart_Write(text);
}

static _S32 fail(_U8 code, _U8** reply, _U8* error) {
    if (code != COM_ERR_OVERRUN) *reply = NULL;
    if (code != COM_ERR_REFUSED) error_flag = 1;
    *error = code;
    return -1;
}

/* Writes the frame with its NUL into tranc_str; its length, or -1 when it
 * does not fit. */
static int build_frame(_U8* tranc_str, size_t size, const _U8* address, const _U8* instruction) {
    size_t a = strlen((const char*)address), i = strlen((const char*)instruction);
    size_t len = 1 + a + 2 + i + 1, k;

    if (len + 4 + 1 > size) return -1;
    tranc_str[0] = '*';
    memcpy(tranc_str + 1, address, a);
    memcpy(tranc_str + 1 + a, Com_IdStr, 2);
    memcpy(tranc_str + 3 + a, instruction, i);
    tranc_str[len - 1] = '|';
    CRC_Init();
    for (k = 1; k < len; ++k) CRC_Calc(tranc_str[k]);
    snprintf((char*)tranc_str + len, 5, "%.4X", (unsigned)CRC_ResultGet());
    return (int)(len + 4);
}

/* Collects bytes until ETX or the time-out; the count stored, the last byte
 * received in *last. A deadline found passed after an empty read is only a
 * time-out when one more read still finds nothing: a tool held up past its
 * time-out reads the bytes that came meanwhile. */
static size_t receive(_U8* last) {
    size_t buf_count = 0;
    _U8 c = 0, b;
    int late = 0;

    Timestamp_PreSet();
    for (;;) {
        if (Uart_Read(&b) == 1) {
            Timestamp_PreSet();
            late = 0;
            c = b == 0x00 ? 0xFF : b;
            if (buf_count < COM_BUF_SIZE) Com_BufPtr[buf_count++] = c;
            if (c == COM_ETX) break;
            continue;
        }
        if (late) break;
        Timestamp_PostSet();
        late = Timestamp_Diff() >= timeout_ms;
    }
    *last = c;
    return buf_count;
}

_S32 Com_Tranceive(const _U8* address, const _U8* instruction, _U8** reply, _U8* id, _U8* error) {
    _U8 tranc_str[COM_FRAME_SIZE];
    char crc_str[10];
    char crc_recv_str[10];
    _U8 c;
    size_t buf_count, k;

    if (address == NULL || instruction == NULL || reply == NULL || id == NULL || error == NULL) return -1;
    if (Com_BufPtr == NULL) {
        fprintf(stderr, "ERROR com: no reply buffer, not sent\n");
        return fail(COM_ERR_REFUSED, reply, error);
    }
    if (build_frame(tranc_str, sizeof tranc_str, address, instruction) < 0) {
        fprintf(stderr, "ERROR com: instruction too long for the frame, not sent\n");
        return fail(COM_ERR_REFUSED, reply, error);
    }
    if (error_flag) {
        error_flag = 0;
        Uart_ReInit();
    }
    Com_Print(tranc_str);
    memcpy(id, Com_IdStr, 3);
    Com_IdInc();

    buf_count = receive(&c);
    if (buf_count >= COM_BUF_SIZE) {
        Com_BufPtr[COM_BUF_SIZE - 1] = '\0';
        return fail(COM_ERR_OVERRUN, reply, error);
    }
    if (c != COM_ETX) return fail(COM_ERR_TIMEOUT, reply, error);
    if (buf_count < 5) return fail(COM_ERR_CRC, reply, error); /* no room for CRC and ETX */

    Com_BufPtr[buf_count - 1] = '\0';
    memcpy(crc_recv_str, Com_BufPtr + buf_count - 5, 4);
    crc_recv_str[4] = '\0';
    Com_BufPtr[buf_count - 5] = '\0';
    CRC_Init();
    for (k = 0; k < buf_count - 5; ++k) CRC_Calc(Com_BufPtr[k]);
    snprintf(crc_str, sizeof crc_str, "%.4X", (unsigned)CRC_ResultGet());
    if (strcmp(crc_str, crc_recv_str) != 0) return fail(COM_ERR_CRC, reply, error);

    *reply = Com_BufPtr;
    *error = COM_ERR_NONE;
    return 0;
}
