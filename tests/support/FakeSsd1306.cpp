#include "FakeSsd1306.h"

#include "board/font.h"

#include <algorithm>
#include <cstring>

namespace vextest {

namespace {

// Number of argument bytes that follow a command byte.
std::size_t argumentsOf(std::uint8_t byte) {
    switch (byte) {
    case 0x81: case 0x8D: case 0x20: case 0xA8: case 0xD3: case 0xD5: case 0xD9: case 0xDA: case 0xDB:
        return 1;
    case 0x21: case 0x22: case 0xA3:
        return 2;
    case 0x26: case 0x27:
        return 6;
    case 0x29: case 0x2A:
        return 5;
    default:
        return 0;
    }
}

struct FontTable {
    const std::uint8_t* glyphs;
    int count;
    int bytes;
    int width;  // columns drawn per character
};

FontTable tableOf(int font) {
    if (font == 2) return {&Font_8x8[0][0], FONT_8X8_GLYPHS, 8, 8};
    if (font == 1) return {&Font_5x7_SP[0][0], FONT_5X7_SP_GLYPHS, 5, 6};
    return {&Font_5x7[0][0], 256 - FONT_FIRST_CHAR, 5, 6};
}

}  // namespace

FakeSsd1306::State FakeSsd1306::state() const {
    std::lock_guard<std::mutex> lock(mtx);
    return st;
}

std::vector<std::uint8_t> FakeSsd1306::commands() const {
    std::lock_guard<std::mutex> lock(mtx);
    return log;
}

std::vector<std::uint8_t> FakeSsd1306::invalidCommands() const {
    std::lock_guard<std::mutex> lock(mtx);
    return invalid;
}

unsigned FakeSsd1306::columnWraps() const {
    std::lock_guard<std::mutex> lock(mtx);
    return uWraps;
}

unsigned FakeSsd1306::dataBytes() const {
    std::lock_guard<std::mutex> lock(mtx);
    return uData;
}

std::uint8_t FakeSsd1306::ram(int page, int column) const {
    std::lock_guard<std::mutex> lock(mtx);
    return memory.at(page).at(column);
}

std::vector<std::uint8_t> FakeSsd1306::row(int page, int firstColumn, int count) const {
    std::lock_guard<std::mutex> lock(mtx);
    std::vector<std::uint8_t> out;
    for (int c = firstColumn; c < firstColumn + count; ++c) out.push_back(memory.at(page).at(c));
    return out;
}

void FakeSsd1306::clearLog() {
    std::lock_guard<std::mutex> lock(mtx);
    log.clear();
    invalid.clear();
    uWraps = 0;
    uData = 0;
}

void FakeSsd1306::fillRam(std::uint8_t value) {
    std::lock_guard<std::mutex> lock(mtx);
    for (auto& page : memory) page.fill(value);
}

bool FakeSsd1306::write(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mtx);
    if (bytes.empty()) return true;
    const std::uint8_t control = bytes[0];
    if (control != 0x00 && control != 0x40) {
        invalid.push_back(control);
        return true;
    }
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        if (control == 0x40) {
            vData(bytes[i]);
        } else {
            log.push_back(bytes[i]);
            vCommand(bytes[i]);
        }
    }
    return true;
}

int FakeSsd1306::read(std::uint8_t*, std::size_t) { return -1; }  // write-only on I2C

void FakeSsd1306::vData(std::uint8_t byte) {
    ++uData;
    if (st.column >= kColumns) {  // the byte after column 127
        st.column = 0;
        ++uWraps;
    }
    memory[st.page][st.column++] = byte;
}

void FakeSsd1306::vCommand(std::uint8_t byte) {
    if (uArgsWanted > 0) {
        args.push_back(byte);
        if (--uArgsWanted == 0) vArguments(u8Opener, args);
        return;
    }
    if (argumentsOf(byte) > 0) {
        u8Opener = byte;
        uArgsWanted = argumentsOf(byte);
        args.clear();
        return;
    }
    if (byte <= 0x0F) {
        st.column = ((st.column & 0x70) | byte) & 0x7F;
    } else if (byte <= 0x17) {
        st.column = ((byte & 0x07) << 4) | (st.column & 0x0F);
    } else if (byte >= 0x40 && byte <= 0x7F) {
        st.startLine = byte & 0x3F;
    } else if (byte >= 0xB0 && byte <= 0xB7) {
        st.page = byte & 0x07;
    } else if (byte == 0xA0 || byte == 0xA1) {
        st.segmentRemap = byte;
    } else if (byte == 0xC0 || byte == 0xC8) {
        st.comScan = byte;
    } else if (byte == 0xA4 || byte == 0xA5) {
        st.entireOn = byte == 0xA5;
    } else if (byte == 0xA6 || byte == 0xA7) {
        st.inverse = byte == 0xA7;
    } else if (byte == 0xAE || byte == 0xAF) {
        st.displayOn = byte == 0xAF;
    } else if (byte == 0x2E || byte == 0x2F) {
        st.scrolling = byte == 0x2F;
    } else if (byte != 0xE3) {
        invalid.push_back(byte);
    }
}

void FakeSsd1306::vArguments(std::uint8_t opener, const std::vector<std::uint8_t>& a) {
    switch (opener) {
    case 0x81: st.contrast = a[0]; break;
    case 0x8D: st.chargePump = a[0]; break;
    case 0x20: st.addressingMode = a[0] & 0x03; break;
    case 0xA8: st.multiplex = a[0]; break;
    case 0xD3: st.offset = a[0]; break;
    case 0xD5: st.clock = a[0]; break;
    case 0xD9: st.precharge = a[0]; break;
    case 0xDA: st.comPins = a[0]; break;
    case 0xDB: st.vcomh = a[0]; break;
    default: break;  // address ranges and scroll set-up: kept in the log only
    }
}

namespace {

// Glyphs of line[first, end), matched column by column. Exact: blanks
// before the first glyph count, and a run of blank columns that is no
// whole number of glyph widths reads '~'.
std::string readGlyphs(const std::uint8_t* line, int first, int end, const FontTable& table, bool exact) {
    const int blankAfter = table.width - table.bytes;  // columns of blank after the glyph
    std::string out;
    int blanks = 0;
    bool unknown = false;
    int c = first;
    while (c < end) {
        int match = -1;
        if (c + table.bytes <= end) {
            for (int g = 1; g < table.count && match < 0; ++g) {
                const std::uint8_t* glyph = table.glyphs + g * table.bytes;
                bool blank = true;
                for (int i = 0; i < table.bytes; ++i) blank = blank && glyph[i] == 0;
                if (blank || std::memcmp(glyph, &line[c], table.bytes) != 0) continue;
                bool gap = true;
                for (int i = 0; i < blankAfter && c + table.bytes + i < end; ++i)
                    gap = gap && line[c + table.bytes + i] == 0;
                if (gap) match = g;
            }
        }
        const bool spaced = !out.empty() || exact;
        if (match >= 0) {
            if (spaced) out.append(blanks / table.width, ' ');
            if (spaced && exact && blanks % table.width != 0) out += '~';
            out += static_cast<char>(match + FONT_FIRST_CHAR);
            c += table.width;
            blanks = 0;
            unknown = false;
            continue;
        }
        if (line[c] == 0) {
            ++blanks;
            unknown = false;
        } else if (!unknown) {
            if (spaced) out.append(blanks / table.width, ' ');
            if (spaced && exact && blanks % table.width != 0) out += '~';
            out += '?';
            blanks = 0;
            unknown = true;
        }
        ++c;
    }
    return out;
}

}  // namespace

std::string FakeSsd1306::text(int page, int font) const {
    std::lock_guard<std::mutex> lock(mtx);
    return readGlyphs(memory.at(page).data(), 32, kColumns, tableOf(font), false);
}

std::string FakeSsd1306::textAt(int page, int column, int width, int font) const {
    std::lock_guard<std::mutex> lock(mtx);
    const int first = 32 + column;
    const int end = std::min(kColumns, first + width);
    return readGlyphs(memory.at(page).data(), first, end, tableOf(font), true);
}

std::vector<std::string> FakeSsd1306::screen(int font) const {
    std::vector<std::string> pages;
    for (int page = 0; page < 5; ++page) pages.push_back(text(page, font));
    return pages;
}

}  // namespace vextest
