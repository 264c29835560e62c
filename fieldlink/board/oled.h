#ifndef VEX_BOARD_OLED_H
#define VEX_BOARD_OLED_H
/* SSD1306-type OLED display at 0x3C on the active I2C bus, page mode. The
 * RAM is 128 columns x 8 pages; the visible area is columns 32 to 127 and
 * pages 0 to 4. Text and bitmap columns count from the visible area's left
 * edge. Each command byte travels in its own message (control byte 0x00);
 * display data follows control byte 0x40. Results are those of the last
 * transfer: 0 or -1. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OLED_ADDRESS 0x3C
#define OLED_CONTROL_COMMAND 0x00
#define OLED_CONTROL_DATA 0x40
#define OLED_RAM_COLUMNS 128
#define OLED_RAM_PAGES 8
#define OLED_VISIBLE_FIRST_COLUMN 32
#define OLED_VISIBLE_COLUMNS 96
#define OLED_VISIBLE_PAGES 5
#define OLED_CONTRAST 175

/* Command setters. Pages above 7 and columns above 127 are refused. */
int OLED_StartPageSet(uint8_t page);
int OLED_StartColumnSet(uint8_t column);
int OLED_PageAddressSet(uint8_t start, uint8_t end);
int OLED_ColumnAddressSet(uint8_t start, uint8_t end);
/* 0x40 | line, line taken modulo 64. */
int OLED_StartLineSet(uint8_t line);
int OLED_SegmentRemapSet(uint8_t cmd);
int OLED_CommonRemapSet(uint8_t cmd);
int OLED_EntireDisplaySet(uint8_t cmd);
int OLED_DisplayInverseSet(uint8_t cmd);
int OLED_DisplayOnOffSet(uint8_t cmd);
int OLED_MultiplexRatioSet(uint8_t n);
int OLED_DisplayOffsetSet(uint8_t n);
int OLED_AddressingModeSet(uint8_t mode);
int OLED_CommonConfigSet(uint8_t n);
int OLED_DisplayClockSet(uint8_t n);
int OLED_PrechargePeriodSet(uint8_t n);
int OLED_VCOMHSet(uint8_t n);
int OLED_ChargePumpSet(uint8_t n);
int OLED_ContrastControlSet(uint8_t n);
int OLED_NOP(void);
int OLED_ScrollDeactivate(void);

/* Reset pulse through the I/O expander, the init sequence, cleared RAM,
 * display on. */
int OLED_Init(void);
int OLED_ScreenClear(void);
int OLED_CheckerBoard(void);
/* Pages first to last (at most 7) from the raw column, width bytes (at
 * most 96, within the row) of value each; otherwise nothing is written. */
int OLED_BlockFill(uint8_t value, uint8_t firstPage, uint8_t lastPage, uint8_t column, uint8_t width);
int OLED_FrameDraw(void);
/* Font 2 is 8 x 8, font 1 the second 5 x 7 set, any other value font 0.
 * A character the font lacks draws a blank glyph; pages above 7 are
 * refused; a glyph is clipped at raw column 127. */
int OLED_PutChar(uint8_t font, uint8_t ch, uint8_t page, uint8_t column);
/* Characters advance 6 columns (8 in font 2); text past raw column 127 is
 * dropped. */
int OLED_Print(uint8_t font, const char* text, uint8_t page, uint8_t column);
int OLED_BmpDraw(const uint8_t* bitmap);
int OLED_FadeIn(void);
int OLED_FadeOut(void);
/* 0: display off and all pixels on; 1: follow RAM and display on. */
int OLED_Sleep(uint8_t mode);
int OLED_ScrollHorizontal(uint8_t dir, uint8_t startPage, uint8_t endPage, uint8_t interval, uint8_t seconds);
int OLED_ScrollContinuous(uint8_t dir, uint8_t startPage, uint8_t endPage, uint8_t topRow, uint8_t rows,
                          uint8_t offset, uint8_t interval, uint8_t seconds);
int OLED_ScrollVertical(uint8_t direction, uint8_t top, uint8_t rows, uint8_t step, uint8_t delay);

#ifdef __cplusplus
}
#endif

#endif
