// Programming encoders: what all levels share, and the device and connector
// levels. An encoder cuts its key path segment by segment, chooses one
// instruction (sending fixed preparatory steps first where a key needs
// them), sends it and reads the acceptance from the reply alone.
//
// Nothing goes on the wire that the frame cannot carry: a clear request on a
// key without a clear instruction, an index beyond what the instrument has,
// a value that does not fit its digits, or a text with framing or control
// characters is refused before anything is sent.

#include "VexoraV7.h"

#include "JsonForm.h"

#include <boost/format.hpp>

#include <cerrno>
#include <cstdlib>

namespace ZELMARK {
namespace Fieldlink {

namespace {

// Key names used here, by their index in JsonForm::strJS.
enum Key : unsigned {
    kGB = 23,
    kDLE = 26,
    kZYK = 32,
    kZYKS = 33,
    kWR = 34,
    kAZV = 35,
    kAZ = 36,
    kAZS = 37,
    kSTAM = 39,
    kSTOM = 40,
    kSTAZ = 41,
    kSTAD = 42,
    kSTOZ = 43,
    kSTOD = 44,
    kMD = 45,
    kMAK = 48,
    kM5 = 49,
    kM9 = 53,
    kPAR = 54,
    kFR = 55,
    kCST = 56,
    kS = 57,
    kHY = 58,
    kUS = 59,
    kCMP = 60,
    kLD = 61,
    kTK = 62,
    kKG = 63,
    kKAL = 64,
    kFM = 65,
    kMEN = 66,
    kKF = 67,
    kKINT = 68,
};

bool is(const std::string& segment, Key key) { return segment == JsonForm::strJS[key]; }

// Device keys of one instruction each (INST_NONE: no clear instruction).
struct PlainKey {
    Key group, name;
    std::uint32_t set, clear;
    std::uint32_t bits;
};
const PlainKey kPlainG[] = {
    {kDLE, kZYK, VexoraV7::INST_SETZYK, VexoraV7::INST_CLRZYK, 0},
    {kDLE, kWR, VexoraV7::INST_SETWR, VexoraV7::INST_NONE, TASK_PROGM},
    {kDLE, kAZV, VexoraV7::INST_SETAZV, VexoraV7::INST_NONE, 0},
    {kDLE, kSTAZ, VexoraV7::INST_SETSTAZ, VexoraV7::INST_CLRSTAZ, 0},
    {kDLE, kSTAD, VexoraV7::INST_SETSTAD, VexoraV7::INST_CLRSTAD, 0},
    {kDLE, kSTOZ, VexoraV7::INST_SETSTOZ, VexoraV7::INST_CLRSTOZ, 0},
    {kDLE, kSTOD, VexoraV7::INST_SETSTOD, VexoraV7::INST_CLRSTOD, 0},
    {kDLE, kMD, VexoraV7::INST_SETMD, VexoraV7::INST_CLRMD, 0},
    {kCMP, kLD, VexoraV7::INST_SETCMPLD, VexoraV7::INST_CLRCMPLD, 0},
    {kCMP, kTK, VexoraV7::INST_SETCMPTK, VexoraV7::INST_CLRCMPTK, 0},
    {kKAL, kKG, VexoraV7::INST_SETKALKG, VexoraV7::INST_CLRKALKG, 0},
};

// The request frame ("*", address, id, instruction, "|", CRC) holds 127
// characters.
constexpr std::size_t kMaxInstruction = 127 - 1 - 2 - 2 - 1 - 4;

// '*' and '|' frame a request and control characters have no place in one;
// the one CR allowed ends a text. A channel comment ("E<ccc><c>f2$" and the
// text) may begin with a comment function "*J", "*P", "*T" or "*R".
bool bWireText(const std::string& instruction, std::uint32_t instr) {
    if (instruction.size() > kMaxInstruction) return false;
    const std::size_t comment = instr == VexoraV7::INST_SETBEZKB ? 8 : std::string::npos;
    for (std::size_t i = 0; i < instruction.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(instruction[i]);
        if (b == '\r' && i + 1 == instruction.size()) continue;
        if (b == '*' && i == comment && i + 1 < instruction.size() &&
            std::string("JPTR").find(instruction[i + 1]) != std::string::npos) {
            continue;
        }
        if (VexoraV7::bFrameByte(b)) return false;
    }
    return true;
}

// "." `decimals` places before the end of a number (a final CR not
// counted); too few digits get leading zeros first.
void vInsertPoint(std::string& value, unsigned decimals) {
    const bool cr = !value.empty() && value.back() == '\r';
    if (cr) value.pop_back();
    const std::size_t sign = !value.empty() && value[0] == '-' ? 1 : 0;
    if (value.size() - sign < decimals) value.insert(sign, decimals - (value.size() - sign), '0');
    value.insert(value.size() - decimals, 1, '.');
    if (cr) value += '\r';
}

std::uint64_t u64Before(std::uint64_t now, std::uint64_t ms) { return now > ms ? now - ms : 0; }

}  // namespace

// ---- Common frame ----

bool VexoraV7::bFrameByte(unsigned char c) {
    return c == '*' || c == '|' || c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
}

bool VexoraV7::bClearRequest() const { return stMailBox.strValue.empty() || stMailBox.strValue == "\r"; }

long VexoraV7::lIntOf(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

unsigned VexoraV7::uPlaceholders(const std::string& tmpl) {
    unsigned n = 0;
    for (const char c : tmpl) n += c == '%' ? 1 : 0;
    return n;
}

VexoraV7::ProgOutcome VexoraV7::eProgExchange(std::uint32_t instr, const std::string& text) {
    // An earlier step's acceptance must not count for this one.
    stMailBox.u32Status &= ~static_cast<std::uint32_t>(VEX_NODATA);
    if (!bSend(instr, text)) return ProgOutcome::Failed;
    vResponseDecode();
    return (stMailBox.u32Status & VEX_NODATA) != 0 ? ProgOutcome::Accepted : ProgOutcome::Refused;
}

int VexoraV7::iProgRun(const ProgLevel& level, const ProgChoice& choice) {
    MailBox& mb = stMailBox;
    if (choice.instr == INST_NONE) {
        vV7Log(level.none, 1);
        mb.u32Status = level.bits;
        return 0;
    }
    if (!bWireText(choice.text, choice.instr) || !bWireText(choice.followUp, INST_SENSORACCEPT)) {
        vV7Log(std::string(level.name) + ": Value not sendable, nothing sent", 3);
        mb.u32Status = level.bits;
        return 0;
    }
    if (level.sendLog != nullptr) vV7Log(level.sendLog + choice.text, 1);
    ProgOutcome outcome = eProgExchange(choice.instr, choice.text);
    if (outcome == ProgOutcome::Accepted && !choice.followUp.empty()) {
        outcome = eProgExchange(INST_SENSORACCEPT, choice.followUp);
    }
    switch (outcome) {
        case ProgOutcome::Failed:
            if (level.failedSetsBits) mb.u32Status = level.bits;
            return 0;
        case ProgOutcome::Refused:
            if (level.queueRefusal) {
                vPushVexError(VEX_PROTERROR_REFUSED);
                if (level.errorLog != nullptr) vV7Log(level.errorLog + std::to_string(VEX_PROTERROR_REFUSED), 1);
            }
            return 0;
        case ProgOutcome::Accepted: break;
    }
    const std::uint32_t kept = level.keepFlags ? mb.u32Status & ~static_cast<std::uint32_t>(VEX_NODATA) : 0;
    mb.u32Status = kept | level.bits | choice.bits;
    return choice.result;
}

bool VexoraV7::bNodeExists(const std::string& format, unsigned a, unsigned b) const {
    boost::format path(format);
    path % unsigned(stMailBox.u16Gidx) % a;
    if (uPlaceholders(format) == 3) path % b;
    const Json::Value* node = pjMaster(path.str());
    return node != nullptr && node->isObject();
}

bool VexoraV7::bMasterInt(const std::string& path, long& out) const {
    const Json::Value* v = pjMaster(path);
    if (v == nullptr) return false;
    if (v->isBool()) {
        out = v->asBool() ? 1 : 0;
    } else if (v->isInt64()) {
        out = static_cast<long>(v->asInt64());
    } else if (v->isString()) {
        const std::string text = v->asString();
        char* end = nullptr;
        errno = 0;
        out = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || errno == ERANGE) return false;
    } else {
        return false;
    }
    return true;
}

// Connector and channel instructions: connector, channel, then the value
// where the template has a place for it.
std::string VexoraV7::strFillChannel(std::uint32_t instr) const {
    const MailBox& mb = stMailBox;
    if (uPlaceholders(strInstrTab[instr]) == 2) return strFormatInstr(instr, mb.u8M_, mb.u8M);
    return strFormatInstr(instr, mb.u8M_, mb.u8M, mb.strValue);
}

// ---- Device ----

int VexoraV7::_ProgValueG(std::string& key) {
    u32InstrNr = INST_NONE;
    vV7Log("_ProgValueG: " + key, 1);
    ProgChoice choice = stChooseG(key, bClearRequest());
    if (choice.instr != INST_NONE && choice.text.empty()) {
        const std::string& tmpl = strInstrTab[choice.instr];
        choice.text = uPlaceholders(tmpl) == 0 ? tmpl : strFormatInstr(choice.instr, stMailBox.strValue);
    }
    static const ProgLevel level = {"ProgValueG: No valid instruction", "ProgValueG", nullptr, nullptr,
                                    TASK_PROGG, false, false, false};
    return iProgRun(level, choice);
}

VexoraV7::ProgChoice VexoraV7::stChooseG(std::string& key, bool clear) {
    std::string group, name;
    JsonForm::vGetCutPathSeg(key, group);
    if (is(group, kGB)) {
        if (clear) stMailBox.strValue.clear();
        return {INST_SETGB, 7};
    }
    JsonForm::vGetCutPathSeg(key, name);
    for (const PlainKey& k : kPlainG) {
        if (!is(group, k.group) || !is(name, k.name)) continue;
        if (!clear) return {k.set, 7, k.bits};
        if (k.clear == INST_NONE) return {};
        return {k.clear, 1, k.bits};
    }
    if (is(group, kDLE)) return stChooseDle(name, clear);
    if (is(group, kPAR)) return stChoosePar(name, clear);
    if (is(group, kMAK)) return stChooseMacro(name, clear);
    return {};
}

// A fixed preparatory step; false, logged with `failure`, unless accepted.
bool VexoraV7::bProgStep(std::uint32_t instr, const std::string& text, const char* failure) {
    if (eProgExchange(instr, text) == ProgOutcome::Accepted) return true;
    vV7Log(failure, 4);
    return false;
}

VexoraV7::ProgChoice VexoraV7::stChooseDle(const std::string& name, bool clear) {
    std::string& value = stMailBox.strValue;
    if (is(name, kAZ)) {
        if (clear) value = "01000";
        return {INST_SETAZ, 7};
    }
    if (is(name, kSTAM)) return stStartMode();
    if (is(name, kSTOM)) return stStopMode();
    if (clear) return {};
    // Measuring cycle and display cycle exclude each other: switching one
    // off switches the other on first.
    if (is(name, kZYKS)) {
        if (value == "1") {
            value = "+\r";
        } else {
            bProgStep(INST_SETAZS, strFormatInstr(INST_SETAZS, ""), "ProgValueG-ZYKS clear: Error INST_SETAZS");
            value = "-\r";
        }
        return {INST_SETZYKS, 7};
    }
    if (is(name, kAZS)) {
        if (value == "1") {
            value.clear();
        } else {
            bProgStep(INST_SETZYKS, strFormatInstr(INST_SETZYKS, "+\r"), "ProgValueG-AZS clear: Error INST_SETZYKS");
            value = "-";
        }
        return {INST_SETAZS, 7};
    }
    return {};
}

VexoraV7::ProgChoice VexoraV7::stChoosePar(const std::string& name, bool clear) {
    std::string& value = stMailBox.strValue;
    if (is(name, kHY)) {
        if (clear || lIntOf(value) == 0) return {INST_CLRPARHY, 1};
        return {INST_SETPARHY, 7};
    }
    if (clear) return {};
    // Switches: "0" selects the instruction after the one that sets.
    std::uint32_t on = INST_NONE;
    if (is(name, kFR)) on = INST_SETPARFR;
    if (is(name, kCST)) on = INST_SETPARCST;
    if (is(name, kS)) on = INST_SETPARS;
    if (on != INST_NONE) {
        const std::uint32_t instr = value == "0" ? on + 1 : on;
        value.clear();
        return {instr, 7};
    }
    if (is(name, kUS)) {
        const long v = lIntOf(value);
        value = v == 0 ? "060" : v == 1 ? "090" : "120";
        return {INST_SETPARUS, 7};
    }
    return {};
}

VexoraV7::ProgChoice VexoraV7::stChooseMacro(const std::string& name, bool clear) {
    unsigned digit = 0;
    for (unsigned k = kM5; k <= kM9; ++k) {
        if (is(name, Key(k))) digit = 5 + (k - kM5);
    }
    if (digit == 0) return {};
    std::string& value = stMailBox.strValue;
    JsonForm::vReplaceChar(value, '|', '?');
    if (value.empty() || value.back() != '\r') value += '\r';
    ProgChoice choice{INST_SETMAK, clear ? 1 : 7};
    choice.text = strFormatInstr(INST_SETMAK, digit, value);
    return choice;
}

// Start mode: 0 none, 1 at a time, anything else at a time and date.
VexoraV7::ProgChoice VexoraV7::stStartMode() {
    std::string& value = stMailBox.strValue;
    const long v = lIntOf(value);
    std::string time, date;
    ctTime.vTimeDate(u64Before(ctTime.u64GetActTimeMillis(), 5000), time, date);
    JsonForm::bStrTimeDateToVex(time, ':');
    JsonForm::bStrTimeDateToVex(date, '.');
    const char* const failure = "ProgValueG-STAM: Error STAZ";
    if (v == 0) {
        if (!bProgStep(INST_CLRSTAZ, strInstrTab[INST_CLRSTAZ], failure)) return {};
        stMailBox.u32Status = TASK_PROGG;
        return {INST_CLRSTAD, 1};
    }
    if (v == 1) {
        if (!bProgStep(INST_CLRSTAD, strInstrTab[INST_CLRSTAD], failure)) return {};
        stMailBox.u32Status = TASK_PROGG;
        value = time;
        return {INST_SETSTAZ, 7};
    }
    if (!bProgStep(INST_SETSTAZ, strFormatInstr(INST_SETSTAZ, time), failure)) return {};
    stMailBox.u32Status = TASK_PROGG;
    value = date;
    return {INST_SETSTAD, 7};
}

// Stop mode: 0 none, 1 at a time, 2 at a time and date, 3 after a duration.
VexoraV7::ProgChoice VexoraV7::stStopMode() {
    std::string& value = stMailBox.strValue;
    const long v = lIntOf(value);
    std::string time, date;
    ctTime.vTimeDate(u64Before(ctTime.u64GetActTimeMillis(), 1000), time, date);
    JsonForm::bStrTimeDateToVex(time, ':');
    JsonForm::bStrTimeDateToVex(date, '.');
    const auto step = [this](std::uint32_t instr, const std::string& text, const char* failure) {
        if (!bProgStep(instr, text, failure)) return false;
        stMailBox.u32Status = TASK_PROGG;
        return true;
    };
    const char* const stoz = "ProgValueG-STOM: Error STOZ";
    const char* const stod = "ProgValueG-STOM: Error STOD";
    const char* const delmd = "ProgValueG-STOM-Time: Error DELMD";
    switch (v) {
        case 0:
        case 3: {
            const bool cleared = step(INST_CLRSTOZ, strInstrTab[INST_CLRSTOZ], stoz) &&
                                 step(INST_CLRSTOD, strInstrTab[INST_CLRSTOD], stod);
            if (v == 3) {
                value = "010000";
                return {INST_SETMD, 7};
            }
            if (!cleared) return {};
            return {INST_CLRMD, 1};
        }
        case 1:
            if (!step(INST_CLRMD, strInstrTab[INST_CLRMD], delmd) || !step(INST_CLRSTOD, strInstrTab[INST_CLRSTOD], stod)) {
                return {};
            }
            value = time;
            return {INST_SETSTOZ, 7};
        case 2:
            if (!step(INST_CLRMD, strInstrTab[INST_CLRMD], delmd) ||
                !step(INST_SETSTOZ, strFormatInstr(INST_SETSTOZ, time), stoz)) {
                return {};
            }
            value = date;
            return {INST_SETSTOD, 7};
        default: vV7Log("ProgValueG-STOM: Invalid Index", 4); return {};
    }
}

// ---- Connector ----

int VexoraV7::_ProgValueM_(std::string& key, unsigned char decimals) {
    u32InstrNr = INST_NONE;
    vV7Log("_ProgValueM_: " + key, 1);
    ProgChoice choice;
    if (bNodeExists(JsonForm::strPthDataGM_, stMailBox.u8M_)) {
        choice = stChooseM_(key, decimals, bClearRequest());
    } else {
        vV7Log((boost::format("ProgValueM_: No connector %d") % unsigned(stMailBox.u8M_)).str(), 3);
    }
    if (choice.instr != INST_NONE && choice.text.empty()) choice.text = strFillChannel(choice.instr);
    // Connector settings are read back by the connector, input, channel and menu jobs.
    static const ProgLevel level = {"ProgValueM_: No valid instruction", "ProgValueM_", nullptr, nullptr,
                                    TASK_PROGM_ | TASK_PROGM_I | TASK_PROGM | TASK_SENSORMENU, true, true, true};
    return iProgRun(level, choice);
}

VexoraV7::ProgChoice VexoraV7::stChooseM_(std::string& key, unsigned char decimals, bool clear) {
    MailBox& mb = stMailBox;
    std::string group, name;
    JsonForm::vGetCutPathSeg(key, group);
    JsonForm::vGetCutPathSeg(key, name);
    if (is(group, kKAL) && is(name, kKF)) {
        mb.u8M = 0;
        return clear ? ProgChoice{INST_CLRKALKF, 1} : ProgChoice{INST_SETKALKF, 7};
    }
    if (is(group, kKAL) && is(name, kKINT)) {
        mb.u8M = 0;
        if (clear || lIntOf(mb.strValue) == 0) return {INST_CLRKALKINT, 1};
        if (!JsonForm::bStrNumToVex(mb.strValue, 2, 0)) {
            vV7Log("ProgValueM_: KINT value does not fit, nothing sent", 3);
            return {};
        }
        return {INST_SETKALKINT, 7};
    }
    if (is(group, kFM) && is(name, kMEN)) {
        std::string item;
        JsonForm::vGetCutPathSeg(key, item);
        return stMenuItem(item, decimals, clear);
    }
    return {};
}

// Sensor-menu item "I<n>": line n of the connector's menu names the
// parameter code and the channel.
VexoraV7::ProgChoice VexoraV7::stMenuItem(const std::string& item, unsigned char decimals, bool clear) {
    MailBox& mb = stMailBox;
    if (item.size() < 2 || item.size() > 3 || item[0] != 'I' ||
        item.find_first_not_of("0123456789", 1) != std::string::npos) {
        return {};
    }
    const unsigned n = static_cast<unsigned>(std::stoul(item.substr(1)));
    const auto menu = mapSensorMenu.find(mb.u8M_);
    const SensorMenu::SensorKonfig* line =
        menu == mapSensorMenu.end() || n > menu->second.ubSensorGetLineIdxMax()
            ? nullptr
            : menu->second.pstSensorGetSensorkonfig(static_cast<std::uint8_t>(n));
    if (line == nullptr || line->uwParameterCode == 0 || line->ubMValue > 9) {
        vV7Log((boost::format("ProgValueM_: No menu line %d of connector %d") % n % unsigned(mb.u8M_)).str(), 3);
        return {};
    }
    mb.u8M = line->ubMValue;
    const bool text = line->chKind == 'A';
    std::string& value = mb.strValue;
    if (!clear && line->chKind == 'Z' && decimals != 0) vInsertPoint(value, decimals);
    if (value.empty() || value.back() != '\r') value += '\r';
    char code[3];
    SensorMenu::vSensorMConfigCodeToStr(line->uwParameterCode, code);
    const std::string codeText = code[0] == ' ' ? code + 1 : code;

    ProgChoice choice;
    if (!clear || text) {
        choice = {INST_SETMEN, clear ? 3 : 7};
        choice.text = strFormatInstr(INST_SETMEN, mb.u8M_, mb.u8M, codeText, value);
    } else {
        choice = {INST_CLRMEN, 1};
        choice.text = strFormatInstr(INST_CLRMEN, mb.u8M_, mb.u8M, codeText);
    }
    choice.followUp = strFormatInstr(INST_SENSORACCEPT, mb.u8M_);
    menu->second.vSensorStartMenue(mb.u8M_);  // read anew by the next menu job
    return choice;
}

}  // namespace Fieldlink
}  // namespace ZELMARK
