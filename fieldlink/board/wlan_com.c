#include "wlan_com.h"

#include "eventtimer.h"
#include "timer.h"
#include "wlan_uart.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char lines[WLAN_COM_LINES][WLAN_COM_LINE_SIZE];
static uint8_t charPos;
static uint8_t writeIndex;
static uint8_t readIndex;
static char* replyBuffer;
static uint8_t receiveSlot = EVENTTIMER_NONE;
static int reInit;

static uint8_t nextIndex(uint8_t index) { return (uint8_t)((index + 1) % WLAN_COM_LINES); }

static int ringFull(void) { return nextIndex(writeIndex) == readIndex; }

int WLAN_Com_Init(void) {
    if (replyBuffer == NULL) {
        replyBuffer = (char*)calloc(WLAN_COM_REPLY_SIZE, 1);
        if (replyBuffer == NULL) {
            perror("wlan com init: calloc");
            return -1;
        }
    }
    if (receiveSlot == EVENTTIMER_NONE) receiveSlot = EventTimer_Register(WLAN_Com_CyclicTimer, 1);
    return 0;
}

void WLAN_Com_Close(void) {
    free(replyBuffer);
    replyBuffer = NULL;
    EventTimer_Clear(receiveSlot);
    receiveSlot = EVENTTIMER_NONE;
}

void WLAN_Com_CyclicTimer(void) { WLAN_Com_ReceiveLines(); }

int WLAN_Com_ReceiveLines(void) {
    uint8_t byte;
    if (ringFull()) return 0;
    while (WLAN_Uart_Read(&byte) == 1) {
        char* line = lines[writeIndex];
        if (byte != '\n') {
            line[charPos++] = (char)byte;
            continue;
        }
        if (charPos > 0 && line[charPos - 1] == '\r') --charPos;
        line[charPos] = '\0';
        charPos = 0;
        writeIndex = nextIndex(writeIndex);
        return 0;
    }
    return 0;
}

int WLAN_Com_ReadLine(char* buf, uint32_t max) {
    size_t length;
    if (buf == NULL || max == 0 || readIndex == writeIndex) return -1;
    length = strlen(lines[readIndex]);
    if (length > max) length = max;
    memcpy(buf, lines[readIndex], length);
    readIndex = nextIndex(readIndex);
    return (int)length;
}

void WLAN_Com_ClearLines(void) {
    charPos = 0;
    writeIndex = 0;
    readIndex = 0;
}

int WLAN_Com_CheckForNewLines(void) { return readIndex != writeIndex ? 1 : -1; }

void WLAN_Com_Send(const char* text) {
    for (const char* at = text; *at != '\0'; ++at) {
        uint8_t byte = (uint8_t)*at;
        if (WLAN_Uart_Write(&byte) != 1) perror("wlan com send");
    }
}

static int64_t nowMs(void) {
    struct timespec now;
    Timer_Now(&now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* Collects reply bytes up to ">"; the count, or -1 on a time-out (at once
 * when the board is to stop). */
static int collectReply(int32_t waitMs) {
    int count = 0;
    int64_t last = nowMs();
    while (count < WLAN_COM_REPLY_SIZE) {
        uint8_t byte;
        if (WLAN_Uart_Read(&byte) == 1) {
            replyBuffer[count++] = (char)byte;
            last = nowMs();
            if (byte == '>') return count;
            continue;
        }
        if (nowMs() - last >= waitMs || Timer_StopRequested()) return -1;
        Timer_SleepMs(1);
    }
    return count;
}

int WLAN_Com_Tranceive(const char* cmd, char** reply, uint8_t* error, int longWait) {
    int count;
    if (replyBuffer == NULL || cmd == NULL) {
        if (error) *error = 1;
        if (reply) *reply = NULL;
        return -1;
    }
    if (reInit) {
        reInit = 0;
        WLAN_Uart_ReInit();
    }
    memset(replyBuffer, 0, WLAN_COM_REPLY_SIZE);
    WLAN_Com_Send("<");
    WLAN_Com_Send(cmd);
    WLAN_Com_Send(">");
    count = collectReply(longWait ? WLAN_COM_REPLY_LONG_MS : WLAN_COM_REPLY_MS);
    if (reply) *reply = NULL;
    if (count == WLAN_COM_REPLY_SIZE) {
        replyBuffer[WLAN_COM_REPLY_SIZE - 1] = '\0';
        if (error) *error = 3;
        reInit = 1;
        return -1;
    }
    if (count < 0) {
        if (error) *error = 1;
        reInit = 1;
        return -1;
    }
    replyBuffer[count] = '\0';
    if (strncmp(replyBuffer, "<S", 2) != 0) {
        if (error) *error = 2;
        reInit = 1;
        return -1;
    }
    if (error) *error = 0;
    if (reply) *reply = replyBuffer;
    return 0;
}
