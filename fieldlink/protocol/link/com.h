#ifndef VEX_LINK_COM_H
#define VEX_LINK_COM_H
/* One framed request/reply exchange with an instrument over SPI or UART.
 *
 * Request: "*", address, frame id, instruction, "|", CRC-16/KERMIT of every
 * byte after the "*" as four upper-case hex digits. At most 127 characters.
 * Reply: payload, its CRC as four upper-case hex digits, ETX (0x03). Every
 * received 0x00 is stored as 0xFF, before the CRC is computed.
 * Frame ids run A0, A1, ... A9, B0, ... Y9 and then A0 again. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define COM_BUF_SIZE 64000     /* reply buffer */
#define COM_FRAME_SIZE 128     /* request frame with its NUL */
#define COM_TIMEOUT_MS 3000    /* silence after which an exchange gives up */
#define COM_ETX 0x03

/* Error codes of an exchange. */
enum {
    COM_ERR_NONE = 0,
    COM_ERR_TIMEOUT = 1,   /* no reply, or no ETX, within the time-out */
    COM_ERR_CRC = 2,       /* reply CRC wrong, or too short to hold CRC and ETX */
    COM_ERR_OVERRUN = 3,   /* reply filled the buffer */
    COM_ERR_REFUSED = 4    /* nothing sent: instruction too long, or link closed */
};

/* Port type 'S' or 'U'; allocates the reply buffer. 0 or -1. */
int Com_Init(uint8_t port);
/* Releases the reply buffer (once). */
void Com_Close(void);
int Com_ReInit(void);

/* One exchange. `answer` receives the reply payload (the module's buffer,
 * valid until the next exchange or Com_Close) or null; `id` (3 bytes) the
 * frame id used; `error` the code above. 0 or -1. */
int Com_Tranceive(const char* address, const char* instruction, char** answer, char* id, uint8_t* error);

/* Time-out of an exchange in milliseconds (COM_TIMEOUT_MS by default). */
void Com_SetTimeout(int ms);
int Com_GetTimeout(void);

/* The pieces of an exchange, usable on their own. */
/* Writes the request frame with its NUL; its length, or -1 when it does not
 * fit into `size` bytes. */
int Com_BuildFrame(char* frame, size_t size, const char* address, const char* id, const char* instruction);
/* Checks `count` stored reply bytes ending with the ETX; on success the
 * payload is NUL-terminated in place. COM_ERR_NONE or COM_ERR_CRC. */
int Com_CheckReply(uint8_t* reply, size_t count);
/* Advances a two-character frame id. */
void Com_NextId(char* id);

#ifdef __cplusplus
}
#endif

#endif
