#pragma once
// Chip model of the SSD1306-type display controller for FakeI2cBus. Each
// write message is a control byte (0x00 commands, 0x40 display data) and
// its bytes; the command parser keeps its state across messages, so a
// command and its arguments may come in separate messages. Page mode only:
// data lands at the selected page and column, and the column advances
// (a byte after column 127 wraps to column 0, which is counted). Bytes that are no command of
// the controller are kept apart. The text reader turns the RAM back into
// text through the board's font tables.

#include "FakeI2cBus.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vextest {

class FakeSsd1306 : public FakeI2cChip {
public:
    static constexpr int kColumns = 128;
    static constexpr int kPages = 8;

    struct State {
        bool displayOn = false;
        bool entireOn = false;
        bool inverse = false;
        bool scrolling = false;
        int contrast = 0x7F;
        int startLine = 0;
        int multiplex = 63;
        int offset = 0;
        int addressingMode = 2;
        int segmentRemap = 0xA0;
        int comScan = 0xC0;
        int comPins = 0x12;
        int clock = 0x80;
        int chargePump = 0x10;
        int precharge = 0x22;
        int vcomh = 0x20;
        int page = 0;
        int column = 0;
    };

    State state() const;
    // Every command byte (arguments included), in order.
    std::vector<std::uint8_t> commands() const;
    // Bytes that were no command, and data written past column 127.
    std::vector<std::uint8_t> invalidCommands() const;
    unsigned columnWraps() const;
    unsigned dataBytes() const;
    std::uint8_t ram(int page, int column) const;
    std::vector<std::uint8_t> row(int page, int firstColumn, int count) const;
    void clearLog();
    // Fills the RAM with a value, as garbage after power-up.
    void fillRam(std::uint8_t value);

    // Text of a visible page (columns 32 to 127) in font 0, 1 or 2: glyphs
    // matched column by column, a space for each glyph width of blank
    // columns between glyphs, '?' for a run of pixels that is no glyph;
    // leading and trailing blank columns are dropped.
    std::string text(int page, int font = 0) const;
    // Like text(), for the visible columns column to column + width - 1
    // alone (a glyph cut by the window's edge reads '?'), with the blanks
    // before the first glyph kept and '~' for a run of blank columns that
    // is no whole glyph width: pins the column where each text starts.
    std::string textAt(int page, int column, int width, int font = 0) const;
    // text() of pages 0 to 4.
    std::vector<std::string> screen(int font = 0) const;

    bool write(const std::vector<std::uint8_t>& bytes) override;
    int read(std::uint8_t* out, std::size_t count) override;

private:
    void vCommand(std::uint8_t byte);
    void vArguments(std::uint8_t opener, const std::vector<std::uint8_t>& args);
    void vData(std::uint8_t byte);

    mutable std::mutex mtx;
    std::array<std::array<std::uint8_t, kColumns>, kPages> memory{};
    State st;
    std::vector<std::uint8_t> log;
    std::vector<std::uint8_t> invalid;
    std::uint8_t u8Opener = 0;
    std::size_t uArgsWanted = 0;
    std::vector<std::uint8_t> args;
    unsigned uWraps = 0;
    unsigned uData = 0;
};

}  // namespace vextest
