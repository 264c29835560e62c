#ifndef VX_TYPEDEFINE_H
#define VX_TYPEDEFINE_H
/* Fixed-width types of the probe tool's modules. */

#include <stdint.h>

typedef uint8_t _U8;
typedef uint16_t _U16;
typedef uint32_t _U32;
typedef int32_t _S32;

#endif
