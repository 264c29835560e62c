#ifndef VX_COM_H
#define VX_COM_H
/* One framed exchange with the instrument over the UART.
 *
 * Request: "*", address, frame id, instruction, "|", CRC-16/KERMIT of every
 * byte after the "*" as four upper-case hex digits.
 * Reply: text, its CRC as four upper-case hex digits, ETX (0x03). Every
 * received 0x00 is stored as 0xFF before the CRC is computed.
 * Frame ids run A0, A1, ... A9, B0, ... Y9 and then A0 again. */

#include "vx_typedefine.h"

#ifdef __cplusplus
extern "C" {
#endif

#define COM_BUF_SIZE 512000   /* reply buffer */
#define COM_FRAME_SIZE 128    /* request frame with its NUL */
#define COM_TIMEOUT_MS 2000   /* silence after the last byte that ends an exchange */
#define COM_ETX 0x03

/* Error codes of an exchange. */
enum {
    COM_ERR_NONE = 0,
    COM_ERR_TIMEOUT = 1,  /* no ETX within the time-out of the last byte */
    COM_ERR_CRC = 2,      /* CRC wrong, or reply too short to hold CRC and ETX */
    COM_ERR_OVERRUN = 3,  /* the reply filled the buffer */
    COM_ERR_REFUSED = 4   /* nothing sent: frame too long, or no reply buffer */
};

/* Allocates the zero-filled reply buffer. 0 or -1. */
_S32 Com_Init(void);
/* Frees the reply buffer when there is one. */
void Com_Close(void);
_S32 Com_ReInit(void);

/* One exchange. `reply` receives the reply text (in the module's buffer,
 * valid until the next exchange or Com_Close), or null after a time-out or
 * a CRC error; `id` (3 bytes) the frame id used; `error` the code above.
 * 0 or -1. A failed exchange makes the next one re-open the port first. */
_S32 Com_Tranceive(const _U8* address, const _U8* instruction, _U8** reply, _U8* id, _U8* error);

/* Reply time-out in milliseconds; 0 or less restores COM_TIMEOUT_MS. */
void Com_SetTimeout(_S32 ms);
_S32 Com_GetTimeout(void);

#ifdef __cplusplus
}
#endif

#endif
