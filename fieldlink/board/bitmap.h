#ifndef VEX_BOARD_BITMAP_H
#define VEX_BOARD_BITMAP_H
/* Pictures of 96 x 40 pixels: 5 bytes per column, the first byte of a
 * column for the bottom page (page 4). No screen draws them. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BMP_COLUMNS 96
#define BMP_PAGES 5
#define BMP_BYTES (BMP_COLUMNS * BMP_PAGES)

extern const uint8_t bmp_ZelmarkLogo_3_24x96[BMP_BYTES];
extern const uint8_t bmp_ZelmarkLogo_2_24x96[BMP_BYTES];
extern const uint8_t bmp_ZelmarkLogo_2_33x96[BMP_BYTES];
extern const uint8_t bmp_ZelmarkLogo_2_39x96[BMP_BYTES];
extern const uint8_t bmp_vx[BMP_BYTES];

#ifdef __cplusplus
}
#endif

#endif
