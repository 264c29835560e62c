// The device-settings decoder: one line "KK?value" per setting, a two-
// character key, one separator character and the value. The key's template
// in the device table has one field group per value field; each key's rule
// below cuts the value into the texts of its groups, in group order, and may
// leave a group unwritten.
//
// The start and stop settings come in the order U1, D1, U2, D2, MD and are
// linked by the memory mode of the protocol object (u8MemFlag): start mode
// 0 none, 1 time, 2 date and time; stop mode 0 none, 1 time, 2 date and
// time, 3 duration. Each "HIDD" flag is true for a field the mode does not use.
//
// A line whose value does not fit its key's rule is logged and skipped as a
// whole (nothing of it is written, the mode stays); the next lines are
// decoded as usual.

#include "VexoraV7.h"

#include "JsonForm.h"

#include <boost/lexical_cast.hpp>

#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ZELMARK {
namespace Fieldlink {

namespace {

using Param = std::optional<std::string>;  // nullopt: the group is not written

// A line's value as the rules consume it.
struct GValue {
    std::string text;
    std::uint8_t& mode;
    std::string lmA, lmB;  // the charge-mode numbers of the LM line
};

using GRule = Param (*)(GValue& v, unsigned group);

// ---- Field primitives ----

std::string word(const std::string& text) { return text.substr(0, text.find(' ')); }

std::string takeWord(std::string& text) {
    const std::size_t blank = text.find(' ');
    std::string w = text.substr(0, blank);
    text.erase(0, blank == std::string::npos ? std::string::npos : blank + 1);
    return w;
}

void strip(std::string& text) { text.erase(0, text.find_first_not_of(' ')); }

void drop(std::string& text, std::size_t n) { text.erase(0, n); }

std::string first(const std::string& text) { return text.substr(0, 1); }

// The first character, which is then dropped.
std::string takeFirst(std::string& text) {
    std::string c = first(text);
    drop(text, 1);
    return c;
}

// Everything up to and including the next blank (all of it without one).
void skipPastBlank(std::string& text) {
    const std::size_t blank = text.find(' ');
    text.erase(0, blank == std::string::npos ? std::string::npos : blank + 1);
}

void cutAfterSemicolon(std::string& text) {
    const std::size_t semicolon = text.find(';');
    text = semicolon == std::string::npos ? std::string() : text.substr(semicolon + 1);
}

void removeFirstBlank(std::string& text) {
    const std::size_t blank = text.find(' ');
    if (blank != std::string::npos) text.erase(blank, 1);
}

void dropPrefix(std::string& text, char c) {
    if (!text.empty() && text[0] == c) text.erase(0, 1);
}

// The charge-mode name of a number text.
std::string chargeMode(const std::string& number) {
    const long n = std::strtol(number.c_str(), nullptr, 10);
    return n >= 0 && n <= 4 ? VexoraV7::strV7LMTab[n] : VexoraV7::strV7LMTab[4];
}

// ---- Rules per key ----

Param rWhole(GValue& v, unsigned) { return v.text; }

Param rGB(GValue& v, unsigned) {
    std::string text = v.text;
    JsonForm::vReplaceVexoraChars(text);
    return text;
}

// Type, the option words (up to the first that reads as a non-zero number,
// never the last word), version.
Param rVO(GValue& v, unsigned group) {
    if (group == 0) return takeWord(v.text);
    if (group == 2) {
        strip(v.text);
        return v.text;
    }
    std::string options;
    for (;;) {
        strip(v.text);
        if (v.text.find(' ') == std::string::npos) break;
        const std::string w = word(v.text);
        if (std::strtol(w.c_str(), nullptr, 10) != 0) break;
        options += takeWord(v.text);
    }
    return options;
}

Param rGE(GValue& v, unsigned group) {
    switch (group) {
        case 0: return word(v.text);
        case 2:
            drop(v.text, 1);
            skipPastBlank(v.text);
            return std::nullopt;
        default: drop(v.text, 1); return takeWord(v.text);
    }
}

// One character per group after the first blank is removed; groups 2 to 4
// are unused characters.
Param rKF(GValue& v, unsigned group) {
    if (group == 0) {
        const std::size_t blank = v.text.find(' ');
        if (blank == std::string::npos) throw std::out_of_range("KF value without a blank");
        v.text.erase(blank, 1);
    }
    std::string c = takeFirst(v.text);
    if (group >= 2 && group <= 4) return std::nullopt;
    return c;
}

// The rate as a table index, two unused characters, two flags.
Param rWR(GValue& v, unsigned group) {
    if (group == 0) {
        const int rate = std::stoi(v.text.substr(0, 3));
        drop(v.text, 3);
        return std::to_string(VexoraV7::u8VexV6GetWrIdx(static_cast<unsigned short>(rate)));
    }
    std::string c = takeFirst(v.text);
    if (group <= 2) return std::nullopt;
    return c;
}

Param rNR(GValue& v, unsigned group) { return group == 0 ? takeWord(v.text) : v.text; }

Param rZ1(GValue& v, unsigned group) {
    if (group == 0) return takeWord(v.text);
    if (group == 1) {
        std::string c = first(v.text);
        if (c == "U") c = "-";
        drop(v.text, 3);
        return c;
    }
    const std::string c = first(v.text);
    return std::string(c == "s" ? "3" : c == "F" ? "2" : c == "M" ? "1" : "0");
}

Param rZ3(GValue& v, unsigned group) {
    if (group == 0) return takeWord(v.text);
    if (group == 1) {
        skipPastBlank(v.text);
        return std::nullopt;
    }
    drop(v.text, 1);
    return v.text;
}

// Start time: sets the start mode, written by the D1 line.
Param rU1(GValue& v, unsigned group) {
    if (group == 0) {
        v.mode = v.text.empty() ? 0 : 1;
        return std::nullopt;
    }
    if (group == 1) return v.text;
    return std::string(v.mode == 0 ? "1" : "0");
}

Param rD1(GValue& v, unsigned group) {
    if (group == 0) {
        if (!(v.text.empty() && v.mode <= 1)) v.mode = 2;
        return std::to_string(v.mode);
    }
    if (group == 1) return v.text;
    return std::string(v.mode == 2 ? "0" : "1");
}

Param rU2(GValue& v, unsigned group) {
    if (group == 0) {
        v.mode = v.text.empty() ? 0 : 1;
        return std::nullopt;
    }
    if (group == 1) return v.text;
    return std::string(v.mode == 1 ? "0" : "1");
}

Param rD2(GValue& v, unsigned group) {
    if (group == 0) {
        if (!(v.text.empty() && v.mode <= 1)) v.mode = 2;
        return std::nullopt;
    }
    if (group == 1) return v.text;
    return std::string(v.mode == 2 ? "0" : "1");
}

// Duration: the stop mode is written here.
Param rMD(GValue& v, unsigned group) {
    if (group == 0) {
        const bool none = (v.text == "00:00:00" || v.text.empty()) && v.mode == 0;
        if (v.mode != 1 && v.mode != 2 && !none) v.mode = 3;
        return std::to_string(v.mode);
    }
    if (group == 1) return v.text;
    return std::string(v.mode == 3 ? "0" : "1");
}

Param rKG(GValue& v, unsigned) {
    std::string text = v.text;
    if (!text.empty() && text.back() == '!') text.pop_back();
    return text;
}

Param rSD(GValue& v, unsigned) { return word(v.text); }

// A signed reading without its sign and its last two digits.
Param rTK(GValue& v, unsigned) {
    removeFirstBlank(v.text);
    dropPrefix(v.text, '+');
    if (v.text.size() > 2) v.text.erase(v.text.size() - 2);
    return v.text;
}

Param rLD(GValue& v, unsigned) {
    removeFirstBlank(v.text);
    dropPrefix(v.text, '+');
    return v.text.substr(0, v.text.find('.'));
}

Param rCJ(GValue& v, unsigned) {
    removeFirstBlank(v.text);
    dropPrefix(v.text, '+');
    if (v.text.size() < 2) throw std::out_of_range("CJ value shorter than two characters");
    v.text.erase(v.text.size() - 2);
    return v.text;
}

// Supply voltage, then the two batteries separated by ";".
Param rUB(GValue& v, unsigned group) {
    if (group <= 1) {
        std::string out = "-";
        if (v.text.empty() || v.text[0] == '-') {
            v.text.clear();
        } else {
            strip(v.text);
            out = word(v.text);
        }
        if (group == 1) cutAfterSemicolon(v.text);
        return out;
    }
    if (v.text.empty()) return std::string("-");
    strip(v.text);
    return word(v.text);
}

// Supply class from the voltage.
Param rUS(GValue& v, unsigned) {
    strip(v.text);
    const float volts = boost::lexical_cast<float>(word(v.text));
    return std::string(volts <= 7.5f ? "0" : volts > 10.5f ? "2" : "1");
}

Param rUF(GValue& v, unsigned) {
    strip(v.text);
    return word(v.text);
}

// Two battery values separated by ";".
Param rBattery(GValue& v, unsigned group) {
    if (group == 0) {
        std::string out = "-";
        if (v.text.size() < 2) {
            v.text.clear();
        } else {
            strip(v.text);
            out = word(v.text);
        }
        cutAfterSemicolon(v.text);
        return out;
    }
    if (v.text.empty()) return std::string("-");
    strip(v.text);
    return word(v.text);
}

// Charge modes of the two batteries: number, name, number, name.
Param rLM(GValue& v, unsigned group) {
    switch (group) {
        case 0:
            if (v.text.empty() || v.text[0] == '-') {
                v.text.clear();
                v.lmA = "0";
            } else {
                strip(v.text);
                dropPrefix(v.text, 'L');
                v.lmA = v.text.substr(0, v.text.find(';'));
            }
            return v.lmA;
        case 1: {
            std::string name = chargeMode(v.lmA);
            cutAfterSemicolon(v.text);
            return name;
        }
        case 2:
            if (v.text.empty()) {
                v.lmB = "0";
            } else {
                strip(v.text);
                dropPrefix(v.text, 'L');
                v.lmB = v.text;
            }
            return v.lmB;
        default: return v.text.empty() ? std::string("-") : chargeMode(v.lmB);
    }
}

const std::map<std::string, GRule>& rules() {
    static const std::map<std::string, GRule> table = {
        {"GB", rGB},      {"VO", rVO},      {"SN", rWhole},   {"GE", rGE},      {"HY", rWhole},  {"KF", rKF},
        {"WR", rWR},      {"NR", rNR},      {"Z1", rZ1},      {"Z3", rZ3},      {"U1", rU1},     {"D1", rD1},
        {"U2", rU2},      {"D2", rD2},      {"MD", rMD},      {"KG", rKG},      {"SD", rSD},     {"TK", rTK},
        {"LD", rLD},      {"CJ", rCJ},      {"UB", rUB},      {"US", rUS},      {"UF", rUF},     {"AT", rBattery},
        {"AK", rBattery}, {"RK", rBattery}, {"LS", rBattery}, {"LM", rLM},      {"C4", rWhole},  {"M5", rWhole},
        {"M6", rWhole},   {"M7", rWhole},   {"M8", rWhole},   {"M9", rWhole},
    };
    return table;
}

}  // namespace

void VexoraV7::vDecodeG() {
    MailBox& mb = stMailBox;
    const std::string line = strCurrentLine();
    const std::string key = line.substr(0, 2);
    const auto rule = rules().find(key);
    if (rule == rules().end()) return;  // UZ, DA, STAT and the keys without a template write nothing
    const std::string tmpl = strTemplate(key);

    // All texts of the line first, so that a malformed value writes nothing.
    std::uint8_t mode = u8MemFlag;
    GValue value{line.size() > 3 ? line.substr(3) : std::string(), mode, {}, {}};
    std::vector<std::pair<std::string, std::string>> writes;
    try {
        auto from = tmpl.cbegin();
        std::string group;
        for (unsigned i = 0; bNextFieldGroup(tmpl, from, group); ++i) {
            Param param = rule->second(value, i);
            if (param) writes.emplace_back(group, *param);
        }
    } catch (const std::exception& e) {
        vV7Log("DecodeG: line [" + line + "] skipped: " + e.what(), 4);
        return;
    }
    u8MemFlag = mode;
    mb.u8M_ = mb.u8M = 0xff;
    for (const auto& [group, param] : writes) {
        mb.strParam = param;
        bWriteFieldGroup(group, false);
    }
}

}  // namespace Fieldlink
}  // namespace ZELMARK
