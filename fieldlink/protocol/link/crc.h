#ifndef VEX_LINK_CRC_H
#define VEX_LINK_CRC_H
/* CRC-16/KERMIT of the instrument link: polynomial 0x1021, initial value 0,
 * input and output reflected, no final XOR. Computed with the MSB-first table
 * on bit-reversed input bytes; the register is reversed at the end.
 * Plain C, no library dependencies (the probe tool compiles it as well). */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Running computation over single bytes. */
void CRC_Init(void);
void CRC_Calc(uint8_t byte);
uint16_t CRC_ResultGet(void);

/* The raw (non-reflected) register. */
void CRC_Set(uint16_t value);
uint16_t CRC_Get(void);

/* The byte with its 8 bits in reverse order. */
uint8_t CRC_ReflectLookup(uint8_t byte);

/* CRC of a whole buffer, by table and bit by bit; neither touches the
 * running register. Length 0 gives 0. */
uint16_t CRC_Fast(const uint8_t* buffer, size_t length);
uint16_t CRC_Slow(const uint8_t* buffer, size_t length);

#ifdef __cplusplus
}
#endif

#endif
