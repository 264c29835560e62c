#include "bitmap.h"

/* The logo pictures are not part of this build: blank placeholders of the
 * right size stand in for them. */
const uint8_t bmp_ZelmarkLogo_3_24x96[BMP_BYTES] = {0};
const uint8_t bmp_ZelmarkLogo_2_24x96[BMP_BYTES] = {0};
const uint8_t bmp_ZelmarkLogo_2_33x96[BMP_BYTES] = {0};
const uint8_t bmp_ZelmarkLogo_2_39x96[BMP_BYTES] = {0};
const uint8_t bmp_vx[BMP_BYTES] = {0};
