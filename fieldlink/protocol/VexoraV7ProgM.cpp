// Programming encoders of channels, output modules and ports; the common
// frame is in VexoraV7ProgG.cpp.
//
// Channel instructions address connector and channel ("E%03d%1d"), port
// instructions module and port ("i%d%d"), each one digit: an index beyond
// what the master holds, or beyond one digit, is refused before anything is
// sent, like a range index beyond the connector's range list.

#include "VexoraV7.h"

#include "JsonForm.h"
#include "JsonPath.h"

#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace ZELMARK {
namespace Fieldlink {

namespace {

// Key names used here, by their index in JsonForm::strJS.
enum Key : unsigned {
    kMAK = 48,
    kBEZ = 69,
    kKB = 70,
    kFSEL = 71,
    kMDP = 72,
    kDMP = 73,
    kMM = 74,
    kMAU = 75,
    kAF = 76,
    kZF = 77,
    kVM = 78,
    kVM1 = 79,
    kVM7 = 85,
    kGW = 86,
    kGWMA = 87,
    kGWMI = 88,
    kGACT = 89,
    kAH = 90,
    kAL = 91,
    kRH = 92,
    kRL = 93,
    kAOUT = 94,
    kAA = 95,
    kAE = 96,
    kSK = 97,
    kBA = 98,
    kFA = 99,
    kEX = 100,
    kKW = 101,
    kNP = 102,
    kST = 103,
    kQ = 106,
    kACT = 107,
    kBE = 128,
    kB = 129,
    kDIM = 130,
    kEF1 = 131,
    kEF8 = 137,
    kB1 = 138,
    kB2 = 139,
    kMPX = 140,
    kSET = 143,
    kFCT = 150,
    kFCT_ = 151,
    kMMW = 152,
    kZERT = 153,
    kADJ = 155,
    kSW = 156,
    kCMAW = 157,
    kCAW = 160,
    kTDAC = 173,
    kVREL = 174,
    kVDAC = 175,
    kVTRN = 176,
    kVTRM = 177,
    kINV = 178,
    kREL = 180,
    kACH = 181,
    kWD = 182,
    kAACT = 185,
};

bool is(const std::string& segment, Key key) { return segment == JsonForm::strJS[key]; }

// Position of a segment among the key names first ... last; -1 when none.
int iIndexOf(const std::string& segment, Key first, Key last) {
    for (unsigned k = first; k <= last; ++k) {
        if (segment == JsonForm::strJS[k]) return static_cast<int>(k - first);
    }
    return -1;
}

bool bDigits(const std::string& text, std::size_t from = 0) {
    return text.size() > from && text.find_first_not_of("0123456789", from) == std::string::npos;
}

// A master text (UTF-8) in the instrument's single bytes, degree sign 0xF8.
std::string strInstrumentText(std::string text) {
    JsonForm::vToAnsi(text);
    JsonForm::vReplaceChar(text, '\xB0', '\xF8');
    return text;
}

// Channel keys of one instruction each (INST_NONE: no clear instruction).
struct PlainKey {
    Key group, name;
    std::uint32_t set, clear;
};
const PlainKey kPlainM[] = {
    {kBE, kDIM, VexoraV7::INST_SETBEDIM, VexoraV7::INST_CLRBEDIM},
    {kBEZ, kKB, VexoraV7::INST_SETBEZKB, VexoraV7::INST_CLRBEZKB},
    {kGW, kGWMA, VexoraV7::INST_SETGWMA, VexoraV7::INST_CLRGWMA},
    {kGW, kGWMI, VexoraV7::INST_SETGWMI, VexoraV7::INST_CLRGWMI},
    {kAOUT, kAA, VexoraV7::INST_SETAOUTAA, VexoraV7::INST_CLRAOUTAA},
    {kAOUT, kAE, VexoraV7::INST_SETAOUTAE, VexoraV7::INST_CLRAOUTAE},
    {kSK, kBA, VexoraV7::INST_SETSKBA, VexoraV7::INST_CLRSKBA},
    {kSK, kFA, VexoraV7::INST_SETSKFA, VexoraV7::INST_CLRSKFA},
    {kKW, kNP, VexoraV7::INST_SETKWNP, VexoraV7::INST_CLRKWNP},
    {kKW, kST, VexoraV7::INST_SETKWST, VexoraV7::INST_CLRKWST},
};

// Set: 7; clear: 1, or nothing without a clear instruction.
template <typename Choice>
Choice pick(std::uint32_t set, std::uint32_t clearInstr, bool clear) {
    if (!clear) return {set, 7};
    if (clearInstr == VexoraV7::INST_NONE) return {};
    return {clearInstr, 1};
}

}  // namespace

// ---- Channel ----

int VexoraV7::_ProgValueM(std::string& key) {
    u32InstrNr = INST_NONE;
    vV7Log("_ProgValueM: " + key, 1);
    const MailBox& mb = stMailBox;
    ProgChoice choice;
    if (mb.u8M <= 9 && bNodeExists(JsonForm::strPthDataGM_M, mb.u8M_, mb.u8M)) {
        choice = stChooseM(key, bClearRequest());
    } else {
        vV7Log((boost::format("ProgValueM: No channel %d.%d") % unsigned(mb.u8M_) % unsigned(mb.u8M)).str(), 3);
    }
    if (choice.instr != INST_NONE && choice.text.empty()) choice.text = strFillChannel(choice.instr);
    static const ProgLevel level = {"ProgValueM: No valid instruction", "ProgValueM", "_ProgValueM send instr: ",
                                    nullptr, TASK_PROGM, true, false, true};
    return iProgRun(level, choice);
}

VexoraV7::ProgChoice VexoraV7::stChooseM(std::string& key, bool clear) {
    std::string& value = stMailBox.strValue;
    std::string group, name;
    JsonForm::vGetCutPathSeg(key, group);
    if (is(group, kACT)) {
        if (value == "0") return {INST_ACTOFF, 6, TASK_PROGM_};
        return {INST_ACTON, 6};
    }
    if (is(group, kQ)) return pick<ProgChoice>(INST_SETQ, INST_CLRQ, clear);
    if (is(group, kMM)) {
        if (clear) return {};
        return {INST_SETMM, value == "0" ? 3 : 7};
    }
    if (is(group, kFCT) || is(group, kFCT_)) return stFunctionM(key, is(group, kFCT_));
    JsonForm::vGetCutPathSeg(key, name);
    for (const PlainKey& k : kPlainM) {
        if (is(group, k.group) && is(name, k.name)) return pick<ProgChoice>(k.set, k.clear, clear);
    }
    if (is(group, kBE)) return stChooseBe(name, clear);
    if (is(group, kGACT)) return stChooseLimitM(name, clear);
    return stChooseSettingM(group, name, clear);
}

VexoraV7::ProgChoice VexoraV7::stChooseBe(const std::string& name, bool clear) {
    std::string& value = stMailBox.strValue;
    if (is(name, kB)) return stRangeByIndex();
    const int ef = iIndexOf(name, kEF1, kEF8);
    if (ef >= 0) {
        if (clear) return {};
        // EF1 ... EF5, EF7, EF8; "0" switches the function off.
        const std::uint32_t on = INST_SETEF1 + 2 * static_cast<std::uint32_t>(ef);
        const bool off = value == "0";
        value.clear();
        return off ? ProgChoice{on + 1, 3} : ProgChoice{on, 7};
    }
    const bool b1 = is(name, kB1);
    if (b1 || is(name, kB2)) {
        const std::uint32_t set = b1 ? INST_SETBEB1 : INST_SETBEB2;
        if (clear || value.find('.') == std::string::npos) return {set + 1, 1};
        JsonForm::vDelChar(value, '.');
        return {set, 7};
    }
    if (is(name, kMPX)) {
        if (clear) return {};
        return value == "0" ? ProgChoice{INST_CLRBEMPX, 1} : ProgChoice{INST_SETBEMPX, 7};
    }
    return {};
}

VexoraV7::ProgChoice VexoraV7::stChooseSettingM(const std::string& group, const std::string& name, bool clear) {
    std::string& value = stMailBox.strValue;
    if (is(group, kBEZ) && is(name, kFSEL)) return stCommentFunction();
    if (is(group, kMDP) && is(name, kDMP)) {
        if (clear) value = "00";
        return {INST_SETMDPDMP, value == "00" ? 3 : 7};
    }
    if (is(group, kMAU) && is(name, kAF)) {
        if (clear) return {};
        return {INST_SETMAUAF, value == "0" ? 3 : 7};
    }
    if (is(group, kMAU) && is(name, kZF)) {
        if (clear) return {INST_CLRMAUZF, 1};
        return {INST_SETMAUZF, lIntOf(value) == 1 ? 3 : 7};
    }
    if (is(group, kVM) && name == JsonForm::strJS[kVM]) {
        if (clear) return {INST_CLRVM, 1};
        return {INST_SETVM, lIntOf(value) == 0 ? 3 : 7};
    }
    const int mode = is(group, kVM) ? iIndexOf(name, kVM1, kVM7) : -1;
    if (mode >= 0) {
        if (clear) return {};
        // Mode digits of VM1 ... VM7 for the value 0, and for any other.
        static const char kZero[] = "0113456";
        const bool zero = lIntOf(value) == 0;
        value = std::string(1, zero ? kZero[mode] : static_cast<char>('1' + mode));
        return {INST_SETVM, zero && mode == 0 ? 3 : 7};
    }
    if (is(group, kSK) && is(name, kEX)) {
        if (clear || value == "0") return {INST_CLRSKEX, 1};
        return {INST_SETSKEX, 7};
    }
    if (is(group, kKW) && is(name, kSW)) {
        if (clear) {
            value = "\r";
            return {INST_SETKWSW, 3};
        }
        return {INST_SETKWSW, 7};
    }
    return {};
}

// Limit alarms and limit relays.
VexoraV7::ProgChoice VexoraV7::stChooseLimitM(const std::string& name, bool clear) {
    MailBox& mb = stMailBox;
    std::string& value = mb.strValue;
    const bool ah = is(name, kAH);
    if (ah || is(name, kAL)) {
        return {ah ? INST_SETGACTAH : INST_SETGACTAL, clear || lIntOf(value) == 0 ? 3 : 7};
    }
    const bool rh = is(name, kRH);
    if (!rh && !is(name, kRL)) return {};
    const std::uint32_t set = rh ? INST_SETGACTRH : INST_SETGACTRL;
    if (clear || value[0] != 'P') return {set + 1, 1};
    // "P<nn>": the relay is port nn % 10 of module nn / 10, switched by this limit.
    const std::string digits = value.substr(1);
    if (!bDigits(digits) || digits.size() > 2) {
        vV7Log("ProgValueM: Port variable " + value + " is not a port, nothing sent", 3);
        return {};
    }
    const unsigned nn = static_cast<unsigned>(std::stoul(digits));
    ProgChoice choice{set, 7};
    switch (eProgExchange(INST_SETPK, strFormatInstr(INST_SETPK, nn / 10, nn % 10, "2"))) {
        case ProgOutcome::Accepted: choice.bits = TASK_PROGA; break;
        case ProgOutcome::Refused: vV7Log("ProgValueM-JRH: error programming portvar", 4); break;
        case ProgOutcome::Failed: break;
    }
    value = digits;
    return choice;
}

// Channel functions: "FCT" resets and adjustments (the measured values
// change), "FCT_" the same resets of the second kind.
VexoraV7::ProgChoice VexoraV7::stFunctionM(std::string& key, bool second) {
    std::string name;
    JsonForm::vGetCutPathSeg(key, name);
    ProgChoice choice{INST_NONE, second ? 5 : 4, second ? 0u : static_cast<std::uint32_t>(TASK_MEAS)};
    if (is(name, kMMW)) {
        std::string reset;
        JsonForm::vGetCutPathSeg(key, reset);
        const int k = iIndexOf(reset, kCMAW, kCAW);
        if (k >= 0) choice.instr = INST_CMAW + static_cast<std::uint32_t>(k);
    } else if (!second) {
        const int k = is(name, kSET) ? 3 : iIndexOf(name, kZERT, kADJ);
        if (k >= 0) choice.instr = INST_ZERT + static_cast<std::uint32_t>(k);
    }
    return choice.instr == INST_NONE ? ProgChoice{} : choice;
}

// Channel keys whose value is more than a text, cut into segments as stChooseM cuts them.
VexoraV7::ProgValueForm VexoraV7::eProgValueForm(DEVICENODE level, std::string key) {
    if (level != DEVICENODE_M) return ProgValueForm::Text;
    std::string group, name;
    JsonForm::vGetCutPathSeg(key, group);
    JsonForm::vGetCutPathSeg(key, name);
    if (is(group, kBEZ) && is(name, kKB)) return ProgValueForm::Comment;
    if (is(group, kBEZ) && is(name, kFSEL)) return ProgValueForm::FunctionIndex;
    if (is(group, kBE) && is(name, kB)) return ProgValueForm::RangeIndex;
    return ProgValueForm::Text;
}

// "BE"."B": the value is an index into the connector's range names.
VexoraV7::ProgChoice VexoraV7::stRangeByIndex() {
    MailBox& mb = stMailBox;
    // Not a number: conversion error (a programming request refuses it first).
    const int index = boost::lexical_cast<int>(mb.strValue);
    std::vector<const Json::Value*> names;
    const std::string path =
        (boost::format(JsonForm::strPthDataGM_BENL_) % unsigned(mb.u16Gidx) % unsigned(mb.u8M_)).str();
    TALVERON::JSON::JsonPath::Parse(ptMaster->getRootValue(), path, &names, nullptr);
    if (index < 0 || static_cast<std::size_t>(index) >= names.size() || !names[index]->isString()) {
        vV7Log((boost::format("ProgValueM: No range %d of %d, nothing sent") % index % names.size()).str(), 3);
        return {};
    }
    mb.strValue = strInstrumentText(names[index]->asString());
    return {INST_SETBEB, 2};
}

// "BEZ"."FSEL": the comment text with the comment function of an index.
VexoraV7::ProgChoice VexoraV7::stCommentFunction() {
    MailBox& mb = stMailBox;
    // Not digits: conversion error (a programming request refuses it first).
    if (!bDigits(mb.strValue)) throw std::invalid_argument("comment function index \"" + mb.strValue + "\"");
    const unsigned long index = mb.strValue.size() > 9 ? 0 : std::stoul(mb.strValue);
    const std::string path = (boost::format(JsonForm::strPthDataGM_MBEZKBVAL) % unsigned(mb.u16Gidx) %
                              unsigned(mb.u8M_) % unsigned(mb.u8M))
                                 .str();
    const Json::Value* stored = pjMaster(path);
    std::string text = stored != nullptr && stored->isString() ? strInstrumentText(stored->asString()) : "";
    JsonForm::vIdxToCommentFunction(static_cast<std::uint8_t>(index <= 6 ? index : 0), text);
    mb.strValue = text + "\r";
    return {INST_SETBEZKB, text.empty() ? 3 : 7};
}

// ---- Output module ----

int VexoraV7::_ProgValueA_(std::string& key) {
    u32InstrNr = INST_NONE;
    vV7Log("_ProgValueA_: " + key, 1);
    const MailBox& mb = stMailBox;
    std::string name;
    JsonForm::vGetCutPathSeg(key, name);
    ProgChoice choice;
    if (mb.u8M_ > 9 || !bNodeExists(JsonForm::strPthDataGA_, mb.u8M_)) {
        vV7Log((boost::format("_ProgValueA_: No module %d") % unsigned(mb.u8M_)).str(), 3);
    } else if (is(name, kWD)) {
        choice = mb.strValue == "1" ? ProgChoice{INST_SETWD, 7} : ProgChoice{INST_CLRWD, bClearRequest() ? 1 : 7};
        choice.text = strFormatInstr(choice.instr, mb.u8M_);
    }
    static const ProgLevel level = {"_ProgValueA_: No valid instruction", "_ProgValueA_", "_ProgValueA_: ",
                                    "_ProgValueA_ Error: ", TASK_PROGA, true, false, true};
    return iProgRun(level, choice);
}

// ---- Port ----

int VexoraV7::_ProgValueP(std::string& key) {
    u32InstrNr = INST_NONE;
    vV7Log("_ProgValueP: " + key, 1);
    const MailBox& mb = stMailBox;
    std::string name;
    JsonForm::vGetCutPathSeg(key, name);
    ProgChoice choice;
    if (mb.u8M_ > 9 || mb.u8M > 9 || !bNodeExists(JsonForm::strPthDataGA_P, mb.u8M_, mb.u8M)) {
        vV7Log((boost::format("ProgValueP: No port %d.%d") % unsigned(mb.u8M_) % unsigned(mb.u8M)).str(), 3);
    } else {
        choice = stChooseP(name, bClearRequest());
    }
    if (choice.instr != INST_NONE && choice.text.empty()) {
        choice.text = uPlaceholders(strInstrTab[choice.instr]) == 2
                          ? strFormatInstr(choice.instr, mb.u8M_, mb.u8M)
                          : strFormatInstr(choice.instr, mb.u8M_, mb.u8M, mb.strValue);
    }
    static const ProgLevel level = {"ProgValueP: No valid instruction", "ProgValueP", "_ProgValueP: ",
                                    "_ProgValueP Error: ", TASK_PROGA, true, false, true};
    return iProgRun(level, choice);
}

VexoraV7::ProgChoice VexoraV7::stChooseP(const std::string& name, bool clear) {
    MailBox& mb = stMailBox;
    std::string& value = mb.strValue;
    if (is(name, kREL)) return {value == "1" ? INST_SETREL : INST_CLRREL, 4};
    if (is(name, kAA)) {
        std::size_t sep = value.find('.');
        if (sep == std::string::npos) sep = value.find(',');
        if (sep != std::string::npos) value.erase(sep, 1);
        long tdac = 0;
        const std::string path = (boost::format(JsonForm::strPthDataGA_TDAC) % unsigned(mb.u16Gidx) %
                                  unsigned(mb.u8M_) % unsigned(mb.u8M))
                                     .str();
        if (bMasterInt(path, tdac) && tdac == 1) {
            // Current output: twice the value, at most 20000.
            const unsigned long n = std::strtoul(value.c_str(), nullptr, 10);
            value = (boost::format("%05d") % (n <= 10000 ? 2 * n : 20000)).str();
        }
        vV7Log("_ProgValueP: AA-Value " + value, 1);
        return {INST_SETPAA, 7};
    }
    // The other port instructions always carry a value.
    if (clear) return {};
    if (is(name, kTDAC)) return {INST_SETTDAC, 7};
    if (is(name, kVTRN)) {
        const long v = lIntOf(value);
        return v == 0 || v == 4 ? ProgChoice{INST_SETPK, 7} : ProgChoice{};
    }
    if (is(name, kACH)) return bPointToChannel(value) ? ProgChoice{INST_SETPE, 7} : ProgChoice{};
    if (is(name, kVDAC)) {
        if (value == "2") {
            value = "0001";
            return {INST_CLRPE, 7};
        }
        if (value != "1") return {};
        std::vector<const Json::Value*> addresses;
        const std::string path = (boost::format(JsonForm::strPthDataGM_MADR_act) % unsigned(mb.u16Gidx)).str();
        TALVERON::JSON::JsonPath::Parse(ptMaster->getRootValue(), path, &addresses, nullptr);
        if (addresses.empty() || !addresses.front()->isString()) return {};
        value = addresses.front()->asString();
        return bPointToChannel(value) ? ProgChoice{INST_SETPE, 7} : ProgChoice{};
    }
    if (is(name, kAACT)) {
        ProgChoice choice{INST_SETAACT, 7};
        choice.text = strFormatInstr(INST_SETAACT, mb.u8M_, mb.u8M, value == "0" ? 9u : unsigned(mb.u16Gidx));
        return choice;
    }
    return stChoosePortSwitch(name);
}

// Relay ports: the instruction and the first digit of the value say how the
// relay switches.
VexoraV7::ProgChoice VexoraV7::stChoosePortSwitch(const std::string& name) {
    MailBox& mb = stMailBox;
    std::string& value = mb.strValue;
    const auto portPath = [&mb](const std::string& format) {
        return (boost::format(format) % unsigned(mb.u16Gidx) % unsigned(mb.u8M_) % unsigned(mb.u8M)).str();
    };
    if (is(name, kVREL)) {
        long inv = 0;
        if (!bMasterInt(portPath(JsonForm::strPthDataGA_PINV), inv)) return {};
        if (inv != 0) return {INST_CLRPK, 7};
        const long v = lIntOf(value);
        if (v == 1 || v == 5 || v == 6 || v == 7) return {};
        return {INST_SETPK, 7};
    }
    if (is(name, kVTRM)) {
        if (value[0] < '0' || value[0] > '4') return {};
        value[0] = static_cast<char>(value[0] + 5);
        return {INST_CLRPK, 7};
    }
    if (is(name, kINV)) {
        long relay = 0;
        if (!bMasterInt(portPath(JsonForm::strPthDataGA_PVREL), relay) || relay < 0 || relay > 9) return {};
        const std::uint32_t instr = value == "1" ? INST_CLRPK : INST_SETPK;
        value[0] = static_cast<char>('0' + relay);
        return {instr, 7};
    }
    if (is(name, kMAK)) {
        const bool on = value == "1";
        value[0] = on ? '5' : '0';
        return {on ? INST_CLRPK : INST_SETPK, 7};
    }
    return {};
}

// A measuring point "M<address><connector>_<channel>" as the instrument's
// connector and channel digits "%03d%1d".
bool VexoraV7::bPointToChannel(std::string& value) {
    if (value.size() <= 3 || !std::isdigit(static_cast<unsigned char>(value[3]))) return false;
    const unsigned long connector = std::strtoul(value.c_str() + 3, nullptr, 10);
    const std::size_t bar = value.find('_', 3);
    if (bar == std::string::npos || bar + 1 >= value.size() ||
        !std::isdigit(static_cast<unsigned char>(value[bar + 1]))) {
        return false;
    }
    const unsigned long channel = std::strtoul(value.c_str() + bar + 1, nullptr, 10);
    if (connector > 999 || channel > 9) return false;
    const std::string point = (boost::format("%03d%1d") % connector % channel).str();
    vV7Log((boost::format("_ProgValueP-ACH: a_:%d, a:%d -> %s") % connector % channel % point).str(), 1);
    value = point;
    return true;
}

}  // namespace Fieldlink
}  // namespace ZELMARK
