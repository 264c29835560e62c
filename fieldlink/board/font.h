#ifndef VEX_BOARD_FONT_H
#define VEX_BOARD_FONT_H
/* The display's three fonts, indexed by character - 32; one byte per
 * column, bit 0 at the top. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FONT_FIRST_CHAR 32
#define FONT_5X7_GLYPHS 241
#define FONT_5X7_SP_GLYPHS 107
#define FONT_8X8_GLYPHS 145

extern const uint8_t Font_5x7[FONT_5X7_GLYPHS][5];
extern const uint8_t Font_5x7_SP[FONT_5X7_SP_GLYPHS][5];
extern const uint8_t Font_8x8[FONT_8X8_GLYPHS][8];

#ifdef __cplusplus
}
#endif

#endif
