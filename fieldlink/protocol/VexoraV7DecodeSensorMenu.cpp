// One interpreted line of a digital sensor's menu as master-JSON values under
// "$.DATA.G[%d].M_[%d].FM.MEN.I%02d": the display text "T", the input form
// "INP", the current value "VAL" and the unit "DIM". The line comes from the
// connector's SensorMenu after its menu step for that line.
//
// Runs outside the reply check: every error is logged here and the job goes
// on with the next line.

#include "VexoraV7.h"

#include "ExceptionLog.h"
#include "JsonForm.h"
#include "JsonText.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace ZELMARK {
namespace Fieldlink {

namespace {

constexpr std::size_t kBlankColumns = 300;
const char* const kNoValue = "- - -";

constexpr std::uint16_t code(char high, char low) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(high) << 8) | static_cast<unsigned char>(low));
}

bool isLetterCode(std::uint16_t c) { return c >= 'a' && c <= 'z'; }

bool isKCode(std::uint16_t c) { return (c >> 8) == 'K' && (c & 0xFF) >= '0' && (c & 0xFF) <= '3'; }

// The channel value an element code shows; null for a code that shows nothing.
const std::string* masterPathOf(std::uint16_t c) {
    switch (c) {
        case code('D', 'I'): return &JsonForm::strPthDataGM_MBEDIMVAL;
        case code('B', 'E'): return &JsonForm::strPthDataGM_MBVAL;
        case code('C', 'H'): return &JsonForm::strPthDataGM_MADR;
        case code('K', 'O'): return &JsonForm::strPthDataGM_MBEZKBVAL;
        case code('M', 'V'): return &JsonForm::strPthDataGM_MMVMWVAL;
        default: return nullptr;
    }
}

// A master value as element text: a string, or an integer in decimal.
std::string masterText(const Json::Value* node) {
    if (node == nullptr) return kNoValue;
    switch (node->type()) {
        case Json::stringValue: return node->asString();
        case Json::intValue: return std::to_string(node->asLargestInt());
        case Json::uintValue: return std::to_string(node->asLargestUInt());
        default: return kNoValue;
    }
}

std::string fixedText(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

// The characters of a UTF-8 text, one view each, so that columns count
// characters and not bytes.
std::vector<std::string_view> characters(const std::string& text) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        out.push_back(std::string_view(text).substr(i, n));
        i += n;
    }
    return out;
}

struct Placed {
    long column;         // before alignment
    std::uint8_t align;  // 0 none, 1 centred, 2 right-aligned
    std::string text;
};

// A line of display cells kept as runs: each run is some blank cells and
// then some characters; the last run has blanks only.
class DisplayLine {
public:
    explicit DisplayLine(std::size_t blanks) : runs{{blanks, {}}}, size(blanks) {}

    std::size_t cells() const { return size; }

    // The characters as cells before cell `column` (at most cells()).
    void insert(std::size_t column, const std::vector<std::string_view>& text) {
        std::size_t at = 0;  // cells before run i
        for (std::size_t i = 0;; ++i) {
            if (column <= at + runs[i].blanks) {
                const std::size_t before = column - at;
                runs[i].blanks -= before;
                runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(i), Run{before, text});
                break;
            }
            at += runs[i].blanks;
            std::vector<std::string_view>& chars = runs[i].chars;
            if (column <= at + chars.size()) {
                chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(column - at), text.begin(), text.end());
                break;
            }
            at += chars.size();
        }
        size += text.size();
    }

    // The cells as text, trailing blanks (also blank characters) removed.
    std::string text() {
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
            while (!run->chars.empty() && run->chars.back() == " ") run->chars.pop_back();
            if (!run->chars.empty()) break;
            run->blanks = 0;
        }
        std::string out;
        for (const Run& run : runs) {
            out.append(run.blanks, ' ');
            for (std::string_view c : run.chars) out += c;
        }
        return out;
    }

private:
    struct Run {
        std::size_t blanks;
        std::vector<std::string_view> chars;
    };
    std::vector<Run> runs;
    std::size_t size;
};

// Each text inserted at its column of a blank line (later texts of a lower
// column push earlier ones right); trailing blanks removed. A column before
// the line's start is its start, one past its end its end.
std::string composeDisplayText(const std::vector<Placed>& elements) {
    DisplayLine line(kBlankColumns);
    for (const Placed& e : elements) {
        const std::vector<std::string_view> text = characters(e.text);
        if (text.empty()) continue;
        const long length = static_cast<long>(text.size());
        long column = e.column;
        if (e.align == 1) column -= length / 2;
        if (e.align == 2) column -= length;
        line.insert(static_cast<std::size_t>(std::clamp(column, 0L, static_cast<long>(line.cells()))), text);
    }
    return line.text();
}

Json::Value jInputForm(const std::string& text) {
    Json::Value form;
    std::string error;
    if (!TALVERON::JSON::parse(text, form, &error)) throw std::invalid_argument("input form not JSON: " + error);
    return form;
}

// The four elements as the instrument sent them ("raw") and as shown, in
// UTF-8 with the channel values their codes name. Index 4 stands for any
// element past them and stays empty.
struct LineTexts {
    std::string raw[SensorMenu::kElements + 1];
    std::string shown[SensorMenu::kElements + 1];
    std::vector<Placed> placed;

    const std::string& text(unsigned k) const { return shown[std::min<unsigned>(k, SensorMenu::kElements)]; }
};

template <typename Lookup>
LineTexts lineTexts(const SensorMenu::LineParameter* elements, Lookup channelValue) {
    LineTexts t;
    t.placed.reserve(SensorMenu::kElements);
    for (std::uint8_t k = 0; k < SensorMenu::kElements; ++k) {
        const SensorMenu::LineParameter& e = elements[k];
        t.raw[k] = fixedText(e.strText, sizeof e.strText);
        t.shown[k] = t.raw[k];
        JsonForm::vReplaceVexoraChars(t.shown[k]);
        if (e.uwCode != 0 && !isKCode(e.uwCode)) {
            const std::string* path = masterPathOf(e.uwCode);
            t.shown[k] = path == nullptr ? std::string() : channelValue(*path);
        }
        t.placed.push_back({static_cast<long>(e.uwPos), e.ubAlign, t.shown[k]});
    }
    return t;
}

// Writes one key of the line (indices device, connector, line).
void write(VexoraV7& v7, const std::string& key, const std::string& param, const std::string& conv) {
    v7.vWriteValue(JsonForm::strPthDataGM_FmMenI + "." + key, param, conv);
}

void writeInput(VexoraV7& v7, Json::Value form) {
    v7.stMailBox.jValue = std::move(form);
    write(v7, JsonForm::strJS[121], "", "j");  // "INP"
}

const std::string& keyVal() { return JsonForm::strJS[120]; }  // "VAL"

// Unit, input form and value of a line whose parameter is a letter.
void writeLetterValue(VexoraV7& v7, const SensorMenu& menu, std::uint8_t i, const LineTexts& t) {
    const SensorMenu::SensorKonfig& konfig = *menu.pstSensorGetSensorkonfig(i);
    const std::uint8_t p = konfig.ubValuePos;
    if (p + 1u < SensorMenu::kElements && !t.raw[p + 1].empty()) write(v7, JsonForm::strJS[130], t.text(p + 1u), "s");
    switch (konfig.chKind) {
        case 'A':
            writeInput(v7, jInputForm((boost::format(JsonForm::strINP_A) % unsigned(konfig.ubTextWidth)).str()));
            write(v7, keyVal(), t.text(p), "s");
            break;
        case 'C':
        case 'N':
        case 'Z': {
            const unsigned width = konfig.ubWidth;
            const unsigned decimals = konfig.ubDecimals;
            writeInput(v7, jInputForm((boost::format(JsonForm::strINP_Z) % (decimals != 0 ? width + 1 : width) %
                                       decimals % konfig.sdwMin % konfig.sdwMax)
                                          .str()));
            // Digits before the point; a line with more decimals than digits has none.
            const unsigned before = width > decimals ? width - decimals : 0;
            write(v7, keyVal(), t.text(p), std::to_string(before) + "." + std::to_string(decimals) + "f");
            break;
        }
        case 'T': {
            std::string list;
            menu.vGetInpTab(i, list);  // each choice a JSON string
            JsonForm::vReplaceVexoraChars(list);
            writeInput(v7, jInputForm((boost::format(JsonForm::strINP_Ti) % list).str()));
            write(v7, keyVal(), std::to_string(menu.pstSensorGetFuehlerParameter(i)->sdwValue), "d");
            break;
        }
        case 'Y':
            writeInput(v7, jInputForm(JsonForm::strINP_Yc));
            write(v7, keyVal(), menu.pstSensorGetValueRecord(i)->sdwValue != 0 ? "1" : "0", "b");
            break;
        default: break;
    }
}

}  // namespace

void VexoraV7::vDecodeSensorMenuLine() {
    MailBox& mb = stMailBox;
    const std::uint8_t i = mb.u8M;
    try {
        static const SensorMenu none;
        const auto found = mapSensorMenu.find(mb.u8M_);
        const SensorMenu& menu = found == mapSensorMenu.end() ? none : found->second;
        const SensorMenu::SensorKonfig* konfig = menu.pstSensorGetSensorkonfig(i);
        if (konfig == nullptr) {
            return vV7Log((boost::format("Sensor menu line %d of M_%d does not exist") % unsigned(i) %
                           unsigned(mb.u8M_)).str(),
                          3);
        }
        // Channel values are those of the line's M value.
        LineTexts t = lineTexts(menu.pstSensorGetLineParameter(), [&](const std::string& path) {
            return masterText(pjMaster(
                JsonForm::strFillIndices(path, {unsigned(mb.u16Gidx), unsigned(mb.u8M_), unsigned(konfig->ubMValue)})));
        });
        const std::uint16_t parameterCode = konfig->uwParameterCode;
        const std::uint8_t p = konfig->ubValuePos;
        const bool lettered = isLetterCode(parameterCode);
        if (lettered && p >= SensorMenu::kElements) {
            vV7Log((boost::format("Sensor menu line %d of M_%d: value position %d beyond the elements") % unsigned(i) %
                    unsigned(mb.u8M_) % unsigned(p))
                       .str(),
                   3);
        } else if (lettered) {
            writeLetterValue(*this, menu, i, t);
        }

        const std::string& keyT = JsonForm::strJS[148];  // "T"
        if (isKCode(parameterCode)) {
            writeInput(*this, jInputForm(JsonForm::strINP_Yc));
            write(*this, keyVal(), "0", "b");
            write(*this, keyT, t.text(0), "s");
        } else if (!konfig->bCodeFlag) {
            t.placed.resize(lettered ? std::min<std::size_t>(p, SensorMenu::kElements) : SensorMenu::kElements);
            write(*this, keyT, composeDisplayText(t.placed), "s");
        }
    } catch (const std::exception& e) {
        TALVERON::ExceptionLog dropped(e, "VexoraV7::vDecodeSensorMenuLine() failed", __FILE__, __LINE__);
    }
}

}  // namespace Fieldlink
}  // namespace ZELMARK
