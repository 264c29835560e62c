#include "oled.h"

#include "bitmap.h"
#include "font.h"
#include "i2c.h"
#include "ioexp_mcp23016.h"
#include "timer.h"

#include <string.h>

static int activeBus(void) { return I2C_FileNumGet(I2C_BusActivGet()); }

static int command(uint8_t byte) { return I2C_BlockWrite(activeBus(), OLED_ADDRESS, OLED_CONTROL_COMMAND, &byte, 1); }

static int command2(uint8_t byte, uint8_t argument) {
    command(byte);
    return command(argument);
}

static int data(const uint8_t* bytes, size_t n) {
    return I2C_BlockWrite(activeBus(), OLED_ADDRESS, OLED_CONTROL_DATA, bytes, n);
}

int OLED_StartPageSet(uint8_t page) {
    if (page >= OLED_RAM_PAGES) return -1;
    return command((uint8_t)(0xB0 | page));
}

int OLED_StartColumnSet(uint8_t column) {
    if (column >= OLED_RAM_COLUMNS) return -1;
    command((uint8_t)(0x00 | (column & 0x0F)));
    return command((uint8_t)(0x10 + (column >> 4)));
}

int OLED_PageAddressSet(uint8_t start, uint8_t end) {
    command(0x22);
    command(start);
    return command(end);
}

int OLED_ColumnAddressSet(uint8_t start, uint8_t end) {
    command(0x21);
    command(start);
    return command(end);
}

int OLED_StartLineSet(uint8_t line) { return command((uint8_t)(0x40 | (line & 0x3F))); }
int OLED_SegmentRemapSet(uint8_t cmd) { return command(cmd); }
int OLED_CommonRemapSet(uint8_t cmd) { return command(cmd); }
int OLED_EntireDisplaySet(uint8_t cmd) { return command(cmd); }
int OLED_DisplayInverseSet(uint8_t cmd) { return command(cmd); }
int OLED_DisplayOnOffSet(uint8_t cmd) { return command(cmd); }
int OLED_MultiplexRatioSet(uint8_t n) { return command2(0xA8, n); }
int OLED_DisplayOffsetSet(uint8_t n) { return command2(0xD3, n); }
int OLED_AddressingModeSet(uint8_t mode) { return command2(0x20, mode); }
int OLED_CommonConfigSet(uint8_t n) { return command2(0xDA, n); }
int OLED_DisplayClockSet(uint8_t n) { return command2(0xD5, n); }
int OLED_PrechargePeriodSet(uint8_t n) { return command2(0xD9, n); }
int OLED_VCOMHSet(uint8_t n) { return command2(0xDB, n); }
int OLED_ChargePumpSet(uint8_t n) { return command2(0x8D, n); }
int OLED_ContrastControlSet(uint8_t n) { return command2(0x81, n); }
int OLED_NOP(void) { return command(0xE3); }
int OLED_ScrollDeactivate(void) { return command(0x2E); }

/* Selects page and raw column, then writes the bytes. */
static int writeAt(uint8_t page, uint8_t column, const uint8_t* bytes, size_t n) {
    if (OLED_StartPageSet(page) < 0 || OLED_StartColumnSet(column) < 0) return -1;
    return data(bytes, n);
}

static int fillScreen(uint8_t even, uint8_t odd) {
    uint8_t row[OLED_RAM_COLUMNS];
    int result = 0;
    for (int i = 0; i < OLED_RAM_COLUMNS; ++i) row[i] = (i & 1) ? odd : even;
    for (uint8_t page = 0; page < OLED_RAM_PAGES; ++page) result = writeAt(page, 0, row, sizeof row);
    return result;
}

int OLED_Init(void) {
    /* Reset line: bit 3 of GP1; the LED lines stay high (off). */
    IOExpHiByteWrite(0xFF);
    Timer_SleepMs(10);
    IOExpHiByteWrite(0xF7);
    Timer_SleepMs(50);
    IOExpHiByteWrite(0xFF);

    OLED_DisplayOnOffSet(0xAE);
    OLED_DisplayClockSet(0x80);
    OLED_MultiplexRatioSet(39);
    OLED_DisplayOffsetSet(0);
    OLED_StartLineSet(63);
    OLED_ChargePumpSet(0x14);
    OLED_AddressingModeSet(2);
    OLED_SegmentRemapSet(0xA1);
    OLED_CommonRemapSet(0xC8);
    OLED_CommonConfigSet(0x12);
    OLED_ContrastControlSet(OLED_CONTRAST);
    OLED_PrechargePeriodSet(0x25);
    OLED_VCOMHSet(0x20);
    OLED_EntireDisplaySet(0xA4);
    OLED_DisplayInverseSet(0xA6);
    OLED_ScreenClear();
    return OLED_DisplayOnOffSet(0xAF);
}

int OLED_ScreenClear(void) { return fillScreen(0x00, 0x00); }

int OLED_CheckerBoard(void) { return fillScreen(0x55, 0xAA); }

int OLED_BlockFill(uint8_t value, uint8_t firstPage, uint8_t lastPage, uint8_t column, uint8_t width) {
    uint8_t row[OLED_VISIBLE_COLUMNS];
    int result = 0;
    if (width > OLED_VISIBLE_COLUMNS || lastPage >= OLED_RAM_PAGES || lastPage < firstPage) return -1;
    if (column + width > OLED_RAM_COLUMNS) return -1;
    memset(row, value, sizeof row);
    for (uint8_t page = firstPage; page <= lastPage; ++page) result = writeAt(page, column, row, width);
    return result;
}

int OLED_FrameDraw(void) {
    uint8_t line[OLED_VISIBLE_COLUMNS];
    const uint8_t side = 0xFF;
    int result;
    memset(line, 0x01, sizeof line);
    writeAt(0, OLED_VISIBLE_FIRST_COLUMN, line, sizeof line);
    memset(line, 0x40, sizeof line);
    result = writeAt(OLED_VISIBLE_PAGES - 1, OLED_VISIBLE_FIRST_COLUMN, line, sizeof line);
    for (uint8_t page = 0; page < OLED_VISIBLE_PAGES; ++page) {
        writeAt(page, OLED_VISIBLE_FIRST_COLUMN, &side, 1);
        result = writeAt(page, OLED_RAM_COLUMNS - 1, &side, 1);
    }
    return result;
}

/* The glyph columns of a character, blank where the font has none. */
static size_t glyphOf(uint8_t font, uint8_t ch, uint8_t* out) {
    memset(out, 0, 8);
    if (font == 2) {
        if (ch >= FONT_FIRST_CHAR && ch - FONT_FIRST_CHAR < FONT_8X8_GLYPHS) memcpy(out, Font_8x8[ch - FONT_FIRST_CHAR], 8);
        return 8;
    }
    if (font == 1) {
        if (ch >= FONT_FIRST_CHAR && ch - FONT_FIRST_CHAR < FONT_5X7_SP_GLYPHS)
            memcpy(out, Font_5x7_SP[ch - FONT_FIRST_CHAR], 5);
    } else if (ch >= FONT_FIRST_CHAR && ch - FONT_FIRST_CHAR < FONT_5X7_GLYPHS) {
        memcpy(out, Font_5x7[ch - FONT_FIRST_CHAR], 5);
    }
    return 6; /* the glyph and one blank column */
}

int OLED_PutChar(uint8_t font, uint8_t ch, uint8_t page, uint8_t column) {
    uint8_t glyph[8];
    size_t width = glyphOf(font, ch, glyph);
    int raw = column + OLED_VISIBLE_FIRST_COLUMN;
    if (page >= OLED_RAM_PAGES) return -1;
    if (raw >= OLED_RAM_COLUMNS) return 0;
    if (raw + (int)width > OLED_RAM_COLUMNS) width = (size_t)(OLED_RAM_COLUMNS - raw);
    return writeAt(page, (uint8_t)raw, glyph, width);
}

int OLED_Print(uint8_t font, const char* text, uint8_t page, uint8_t column) {
    const int step = font == 2 ? 8 : 6;
    int result = 0;
    for (int col = column; *text != '\0' && col + OLED_VISIBLE_FIRST_COLUMN < OLED_RAM_COLUMNS; ++text, col += step)
        result = OLED_PutChar(font, (uint8_t)*text, page, (uint8_t)col);
    return result;
}

int OLED_BmpDraw(const uint8_t* bitmap) {
    uint8_t row[BMP_COLUMNS];
    int result = 0;
    for (uint8_t page = 0; page < BMP_PAGES; ++page) {
        for (int c = 0; c < BMP_COLUMNS; ++c) row[c] = bitmap[c * BMP_PAGES + (BMP_PAGES - 1 - page)];
        result = writeAt(page, OLED_VISIBLE_FIRST_COLUMN, row, sizeof row);
    }
    return result;
}

int OLED_FadeIn(void) {
    int result = OLED_DisplayOnOffSet(0xAF);
    for (int contrast = 0; contrast <= OLED_CONTRAST; ++contrast) {
        result = OLED_ContrastControlSet((uint8_t)contrast);
        Timer_SleepMs(1);
    }
    return result;
}

int OLED_FadeOut(void) {
    for (int contrast = OLED_CONTRAST; contrast >= 0; --contrast) {
        OLED_ContrastControlSet((uint8_t)contrast);
        Timer_SleepMs(1);
    }
    return OLED_DisplayOnOffSet(0xAE);
}

int OLED_Sleep(uint8_t mode) {
    if (mode == 0) {
        OLED_DisplayOnOffSet(0xAE);
        return OLED_EntireDisplaySet(0xA5);
    }
    if (mode == 1) {
        OLED_EntireDisplaySet(0xA4);
        return OLED_DisplayOnOffSet(0xAF);
    }
    return 0;
}

int OLED_ScrollHorizontal(uint8_t dir, uint8_t startPage, uint8_t endPage, uint8_t interval, uint8_t seconds) {
    int result;
    command((uint8_t)(0x26 | dir));
    command(0x00);
    command(startPage);
    command(interval);
    command(endPage);
    command(0x00);
    command(0xFF);
    result = command(0x2F);
    Timer_Delay(seconds);
    return result;
}

int OLED_ScrollContinuous(uint8_t dir, uint8_t startPage, uint8_t endPage, uint8_t topRow, uint8_t rows,
                          uint8_t offset, uint8_t interval, uint8_t seconds) {
    int result;
    command(0xA3);
    command(topRow);
    command(rows);
    command((uint8_t)(0x29 + dir));
    command(0x00);
    command(startPage);
    command(interval);
    command(endPage);
    command(offset);
    result = command(0x2F);
    Timer_Delay(seconds);
    return result;
}

static void scrollLine(int line, uint8_t delay) {
    OLED_StartLineSet((uint8_t)(line < 0 ? 0 : line));
    Timer_SleepUs((uint32_t)delay * 200u);
}

int OLED_ScrollVertical(uint8_t direction, uint8_t top, uint8_t rows, uint8_t step, uint8_t delay) {
    command(0xA3);
    command(top);
    command(rows);
    if (step > 0 && direction == 0) {
        for (int line = 0; line < rows; line += step) scrollLine(line, delay);
    } else if (step > 0 && direction == 1) {
        int m = 0;
        for (;; m += step) {
            scrollLine(rows - m, delay);
            if (m >= rows) break;
        }
    }
    command(0xA3);
    command(0x00);
    command(0x40);
    return OLED_StartLineSet(63);
}
