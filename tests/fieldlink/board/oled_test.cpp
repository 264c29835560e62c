#include "board/oled.h"

#include "board/bitmap.h"
#include "board/font.h"
#include "board/ioexp_mcp23016.h"

#include "BoardFixture.h"
#include "FakeSsd1306.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Oled : vextest::ExpanderFixture {
    vextest::FakeSsd1306 display;
    Oled() { bus.attach(OLED_ADDRESS, display); }
    // Bytes of the display's write messages after the control byte, joined.
    Bytes sent(std::uint8_t control) const {
        Bytes out;
        for (const auto& m : bus.writesTo(OLED_ADDRESS)) {
            if (!m.empty() && m[0] == control) out.insert(out.end(), m.begin() + 1, m.end());
        }
        return out;
    }
    void reset() {
        bus.clearLog();
        display.clearLog();
    }
};

Bytes clearSequence() {
    Bytes out;
    for (std::uint8_t page = 0; page < 8; ++page) {
        out.push_back(0xB0 | page);
        out.push_back(0x00);
        out.push_back(0x10);
    }
    return out;
}

TEST_F(Oled, InitResetsThroughTheExpanderThenSendsTheSequenceOneByteAMessage) {
    display.fillRam(0xFF);
    const auto start = clock.nowNs();
    EXPECT_EQ(OLED_Init(), 0);

    EXPECT_EQ(expander.gp1Writes(), (Bytes{0xFF, 0xF7, 0xFF}));
    EXPECT_EQ(expander.gp0Writes(), (Bytes{0x00, 0x00, 0x00}));
    EXPECT_GE(clock.nowNs() - start, 60000000);  // 10 ms and 50 ms on the board clock

    Bytes expected = {0xAE, 0xD5, 0x80, 0xA8, 39,   0xD3, 0x00, 0x7F, 0x8D, 0x14, 0x20, 0x02,
                      0xA1, 0xC8, 0xDA, 0x12, 0x81, 175,  0xD9, 0x25, 0xDB, 0x20, 0xA4, 0xA6};
    const Bytes clear = clearSequence();
    expected.insert(expected.end(), clear.begin(), clear.end());
    expected.push_back(0xAF);
    EXPECT_EQ(display.commands(), expected);
    EXPECT_EQ(sent(OLED_CONTROL_COMMAND), expected);
    for (const auto& m : bus.writesTo(OLED_ADDRESS)) {
        EXPECT_EQ(m.size(), m[0] == OLED_CONTROL_COMMAND ? 2u : 129u);
    }
    EXPECT_TRUE(display.invalidCommands().empty());

    const auto st = display.state();
    EXPECT_TRUE(st.displayOn);
    EXPECT_EQ(st.multiplex, 39);
    EXPECT_EQ(st.startLine, 63);
    EXPECT_EQ(st.contrast, 175);
    EXPECT_EQ(st.addressingMode, 2);
    for (int page = 0; page < 8; ++page) EXPECT_EQ(display.row(page, 0, 128), Bytes(128, 0)) << page;
}

TEST_F(Oled, CommandSettersSendTheirBytes) {
    const struct {
        const char* name;
        std::function<int()> call;
        Bytes bytes;
    } cases[] = {
        {"StartPageSet", [] { return OLED_StartPageSet(3); }, {0xB3}},
        {"StartColumnSet", [] { return OLED_StartColumnSet(32); }, {0x00, 0x12}},
        {"StartColumnSet 127", [] { return OLED_StartColumnSet(127); }, {0x0F, 0x17}},
        {"PageAddressSet", [] { return OLED_PageAddressSet(0, 4); }, {0x22, 0x00, 0x04}},
        {"ColumnAddressSet", [] { return OLED_ColumnAddressSet(32, 127); }, {0x21, 32, 127}},
        {"StartLineSet", [] { return OLED_StartLineSet(4); }, {0x44}},
        {"SegmentRemapSet", [] { return OLED_SegmentRemapSet(0xA0); }, {0xA0}},
        {"CommonRemapSet", [] { return OLED_CommonRemapSet(0xC0); }, {0xC0}},
        {"EntireDisplaySet", [] { return OLED_EntireDisplaySet(0xA5); }, {0xA5}},
        {"DisplayInverseSet", [] { return OLED_DisplayInverseSet(0xA7); }, {0xA7}},
        {"DisplayOnOffSet", [] { return OLED_DisplayOnOffSet(0xAF); }, {0xAF}},
        {"MultiplexRatioSet", [] { return OLED_MultiplexRatioSet(39); }, {0xA8, 39}},
        {"DisplayOffsetSet", [] { return OLED_DisplayOffsetSet(1); }, {0xD3, 1}},
        {"AddressingModeSet", [] { return OLED_AddressingModeSet(2); }, {0x20, 2}},
        {"CommonConfigSet", [] { return OLED_CommonConfigSet(0x12); }, {0xDA, 0x12}},
        {"DisplayClockSet", [] { return OLED_DisplayClockSet(0x80); }, {0xD5, 0x80}},
        {"PrechargePeriodSet", [] { return OLED_PrechargePeriodSet(0x25); }, {0xD9, 0x25}},
        {"VCOMHSet", [] { return OLED_VCOMHSet(0x20); }, {0xDB, 0x20}},
        {"ChargePumpSet", [] { return OLED_ChargePumpSet(0x14); }, {0x8D, 0x14}},
        {"ContrastControlSet", [] { return OLED_ContrastControlSet(7); }, {0x81, 7}},
        {"NOP", [] { return OLED_NOP(); }, {0xE3}},
        {"ScrollDeactivate", [] { return OLED_ScrollDeactivate(); }, {0x2E}},
        {"Sleep 0", [] { return OLED_Sleep(0); }, {0xAE, 0xA5}},
        {"Sleep 1", [] { return OLED_Sleep(1); }, {0xA4, 0xAF}},
        {"Sleep 2", [] { return OLED_Sleep(2); }, {}},
        {"ScrollHorizontal", [] { return OLED_ScrollHorizontal(1, 4, 4, 0, 0); },
         {0x27, 0x00, 4, 0, 4, 0x00, 0xFF, 0x2F}},
        {"ScrollContinuous", [] { return OLED_ScrollContinuous(1, 0, 4, 0, 40, 1, 7, 0); },
         {0xA3, 0, 40, 0x2A, 0x00, 0, 7, 4, 1, 0x2F}},
        {"ScrollVertical down", [] { return OLED_ScrollVertical(0, 0, 10, 5, 1); },
         {0xA3, 0, 10, 0x40, 0x45, 0xA3, 0x00, 0x40, 0x7F}},
        {"ScrollVertical up", [] { return OLED_ScrollVertical(1, 0, 10, 5, 1); },
         {0xA3, 0, 10, 0x4A, 0x45, 0x40, 0xA3, 0x00, 0x40, 0x7F}},
        {"ScrollVertical other", [] { return OLED_ScrollVertical(2, 0, 10, 5, 1); },
         {0xA3, 0, 10, 0xA3, 0x00, 0x40, 0x7F}},
    };
    for (const auto& c : cases) {
        reset();
        EXPECT_EQ(c.call(), 0) << c.name;
        EXPECT_EQ(sent(OLED_CONTROL_COMMAND), c.bytes) << c.name;
        EXPECT_EQ(bus.writesTo(OLED_ADDRESS).size(), c.bytes.size()) << c.name;  // one byte a message
        EXPECT_TRUE(display.invalidCommands().empty()) << c.name;
    }
}

TEST_F(Oled, OutOfRangePagesAndColumnsSendNoCommand) {
    EXPECT_EQ(OLED_StartPageSet(8), -1);
    EXPECT_EQ(OLED_StartColumnSet(128), -1);
    EXPECT_EQ(OLED_StartColumnSet(255), -1);
    EXPECT_TRUE(bus.writesTo(OLED_ADDRESS).empty());
}

TEST_F(Oled, WaitsRunOnTheBoardClock) {
    const struct {
        const char* name;
        std::function<int()> call;
        std::int64_t ns;
    } cases[] = {
        {"ScrollHorizontal 3 s", [] { return OLED_ScrollHorizontal(0, 0, 4, 0, 3); }, 3000000000LL},
        {"ScrollContinuous 2 s", [] { return OLED_ScrollContinuous(0, 0, 4, 0, 40, 1, 0, 2); }, 2000000000LL},
        {"ScrollVertical 2 lines", [] { return OLED_ScrollVertical(0, 0, 10, 5, 3); }, 2 * 600000LL},
        {"FadeIn", [] { return OLED_FadeIn(); }, 176000000LL},
        {"FadeOut", [] { return OLED_FadeOut(); }, 176000000LL},
    };
    for (const auto& c : cases) {
        const auto before = clock.sleptNs();
        c.call();
        EXPECT_EQ(clock.sleptNs() - before, c.ns) << c.name;
    }
}

TEST_F(Oled, FadesStepTheContrastAndSwitchTheDisplay) {
    OLED_FadeIn();
    Bytes in = {0xAF};
    for (int c = 0; c <= 175; ++c) in.insert(in.end(), {0x81, static_cast<std::uint8_t>(c)});
    EXPECT_EQ(display.commands(), in);
    reset();
    OLED_FadeOut();
    Bytes out;
    for (int c = 175; c >= 0; --c) out.insert(out.end(), {0x81, static_cast<std::uint8_t>(c)});
    out.push_back(0xAE);
    EXPECT_EQ(display.commands(), out);
    EXPECT_FALSE(display.state().displayOn);
}

TEST(Fonts, GlyphsGivenForTheBoard) {
    EXPECT_EQ(Bytes(Font_5x7['A' - 32], Font_5x7['A' - 32] + 5), (Bytes{0x7E, 0x11, 0x11, 0x11, 0x7E}));
    EXPECT_EQ(Bytes(Font_8x8['A' - 32], Font_8x8['A' - 32] + 8),
              (Bytes{0x7E, 0x7F, 0x09, 0x09, 0x09, 0x7F, 0x7E, 0x00}));
    EXPECT_EQ(Bytes(Font_8x8[144], Font_8x8[144] + 8), (Bytes{0x00, 0x00, 0x06, 0x09, 0x09, 0x06, 0x00, 0x00}));
    EXPECT_EQ(sizeof Font_5x7 / sizeof Font_5x7[0], 241u);
    EXPECT_EQ(sizeof Font_5x7_SP / sizeof Font_5x7_SP[0], 107u);
    EXPECT_EQ(sizeof Font_8x8 / sizeof Font_8x8[0], 145u);
    EXPECT_EQ(Bytes(Font_5x7[0], Font_5x7[0] + 5), Bytes(5, 0));  // space
}

TEST_F(Oled, PutCharAndPrintPlaceGlyphsInTheVisibleArea) {
    reset();
    EXPECT_EQ(OLED_Print(0, "AB", 2, 0), 0);
    const auto writes = bus.writesTo(OLED_ADDRESS);
    ASSERT_EQ(writes.size(), 8u);  // page and two column nibbles, then data, per character
    EXPECT_EQ(writes[1], (Bytes{0x00, 0x00}));
    EXPECT_EQ(writes[2], (Bytes{0x00, 0x12}));
    EXPECT_EQ(writes[3], (Bytes{0x40, 0x7E, 0x11, 0x11, 0x11, 0x7E, 0x00}));
    EXPECT_EQ(writes[5], (Bytes{0x00, 0x06}));  // column 38
    EXPECT_EQ(display.row(2, 32, 12), (Bytes{0x7E, 0x11, 0x11, 0x11, 0x7E, 0, 0x7F, 0x49, 0x49, 0x49, 0x36, 0}));

    OLED_PutChar(7, 'A', 0, 0);  // any other font number is font 0
    EXPECT_EQ(display.row(0, 32, 6), (Bytes{0x7E, 0x11, 0x11, 0x11, 0x7E, 0}));
    OLED_PutChar(2, 176, 3, 8);  // degree sign, 8 columns
    EXPECT_EQ(display.row(3, 40, 8), Bytes(Font_8x8[144], Font_8x8[144] + 8));
    OLED_Print(2, "AA", 4, 0);
    EXPECT_EQ(display.row(4, 40, 8), Bytes(Font_8x8['A' - 32], Font_8x8['A' - 32] + 8));
}

// A character the font lacks draws a blank glyph instead of bytes from past
// the table; a page outside the RAM is refused.
TEST_F(Oled, CharactersOutsideTheFontDrawBlankAndBadPagesAreRefused) {
    const struct {
        std::uint8_t font, ch;
        std::size_t width;
    } cases[] = {
        {0, 10, 6}, {0, 31, 6}, {1, 139, 6}, {1, 255, 6}, {2, 177, 8}, {2, 255, 8}, {2, 0, 8},
    };
    for (const auto& c : cases) {
        display.fillRam(0xFF);
        EXPECT_EQ(OLED_PutChar(c.font, c.ch, 1, 10), 0) << int(c.font) << "/" << int(c.ch);
        EXPECT_EQ(display.row(1, 42, static_cast<int>(c.width)), Bytes(c.width, 0)) << int(c.font) << "/" << int(c.ch);
    }
    reset();
    EXPECT_EQ(OLED_PutChar(0, 'A', 8, 0), -1);
    EXPECT_EQ(OLED_PutChar(2, 'A', 200, 0), -1);
    EXPECT_EQ(OLED_Print(0, "AB", 9, 0), -1);
    EXPECT_TRUE(bus.writesTo(OLED_ADDRESS).empty());
}

// Text past raw column 127 is clipped: no column command above 0x17, no
// wrap over the start of the row.
TEST_F(Oled, LongTextsAreClippedAtTheRightEdge) {
    const struct {
        std::uint8_t font;
        std::uint8_t column;
        std::string text;
        unsigned dataBytes;
    } cases[] = {
        {0, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 16 * 6},
        {0, 93, "ABC", 3},  // raw 125: three columns of 'A'
        {0, 90, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJ", 6},
        {2, 0, "ABCDEFGHIJKLMN", 12 * 8},
        {2, 92, "AB", 4},
        {0, 96, "A", 0},
        {0, 250, "ABCDEFGH", 0},
        {2, 255, "ABCDEFGH", 0},
    };
    for (const auto& c : cases) {
        display.fillRam(0xAA);
        reset();
        OLED_Print(c.font, c.text.c_str(), 1, c.column);
        EXPECT_TRUE(display.invalidCommands().empty()) << c.text << " at " << int(c.column);
        EXPECT_EQ(display.columnWraps(), 0u) << c.text << " at " << int(c.column);
        EXPECT_EQ(display.dataBytes(), c.dataBytes) << c.text << " at " << int(c.column);
        EXPECT_EQ(display.row(1, 0, 32), Bytes(32, 0xAA)) << c.text << " at " << int(c.column);
    }
    display.fillRam(0);
    OLED_Print(0, "ABC", 0, 93);
    EXPECT_EQ(display.row(0, 125, 3), (Bytes{0x7E, 0x11, 0x11}));
}

TEST_F(Oled, TextReadsBackFromTheDisplay) {
    OLED_ScreenClear();
    OLED_Print(0, "Web Service", 1, 10);
    OLED_Print(0, "U In  24.1V", 0, 0);
    OLED_Print(2, "25\xB0", 3, 20);
    OLED_Print(0, "l1|iI", 4, 3);
    EXPECT_EQ(display.screen(), (std::vector<std::string>{"U In  24.1V", "Web Service", "", "??\xB0", "l1|iI"}));
    EXPECT_EQ(display.text(3, 2), "25\xB0");
}

TEST_F(Oled, BlockFillWritesItsPagesOrNothing) {
    const struct {
        std::uint8_t first, last, column, width;
        int result;
        unsigned bytes;
    } cases[] = {
        {0, 4, 32, 96, 0, 5 * 96},
        {2, 2, 40, 10, 0, 10},
        {0, 4, 32, 97, -1, 0},  // wider than the visible area
        {0, 8, 32, 10, -1, 0},  // last page outside the RAM
        {0, 39, 32, 10, -1, 0},
        {3, 2, 32, 10, -1, 0},  // last below first
        {0, 0, 100, 96, -1, 0},  // past the end of the row
    };
    for (const auto& c : cases) {
        display.fillRam(0);
        reset();
        EXPECT_EQ(OLED_BlockFill(0xFF, c.first, c.last, c.column, c.width), c.result) << int(c.last);
        EXPECT_EQ(display.dataBytes(), c.bytes) << int(c.last) << "/" << int(c.width);
        EXPECT_TRUE(display.invalidCommands().empty());
    }
    display.fillRam(0);
    OLED_BlockFill(0x3C, 1, 2, 40, 4);
    EXPECT_EQ(display.row(1, 39, 6), (Bytes{0, 0x3C, 0x3C, 0x3C, 0x3C, 0}));
    EXPECT_EQ(display.row(2, 40, 4), Bytes(4, 0x3C));
    EXPECT_EQ(display.row(3, 40, 4), Bytes(4, 0));
}

TEST_F(Oled, ClearCheckerBoardFrameAndBitmap) {
    OLED_CheckerBoard();
    EXPECT_EQ(display.row(7, 0, 4), (Bytes{0x55, 0xAA, 0x55, 0xAA}));
    OLED_ScreenClear();
    EXPECT_EQ(display.row(7, 124, 4), Bytes(4, 0));

    OLED_FrameDraw();
    EXPECT_EQ(display.row(0, 32, 3), (Bytes{0xFF, 0x01, 0x01}));
    EXPECT_EQ(display.row(4, 125, 3), (Bytes{0x40, 0x40, 0xFF}));
    EXPECT_EQ(display.row(2, 31, 3), (Bytes{0x00, 0xFF, 0x00}));
    EXPECT_EQ(display.ram(2, 127), 0xFF);

    std::uint8_t picture[BMP_BYTES];
    for (int c = 0; c < BMP_COLUMNS; ++c) {
        for (int k = 0; k < BMP_PAGES; ++k) picture[c * BMP_PAGES + k] = static_cast<std::uint8_t>(c + 100 * k);
    }
    OLED_BmpDraw(picture);
    EXPECT_EQ(display.ram(4, 32), 0);    // column 0, first byte: bottom page
    EXPECT_EQ(display.ram(0, 32), 144);  // column 0, last byte: top page
    EXPECT_EQ(display.ram(2, 32 + 7), 207);
    OLED_BmpDraw(bmp_vx);
    EXPECT_EQ(display.row(0, 32, 96), Bytes(96, 0));
}

}  // namespace
