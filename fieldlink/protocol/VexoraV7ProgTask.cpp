// Programming requests: one request telegram of the web side for this
// instrument, carried out as the client's selection (0x400), a value to
// program (0x800) or the node's automatic input switched on again (0x1000),
// and answered with SET entries.
//
// What comes from the request is checked before it becomes an instruction:
// the path must name a node of this instrument in the image, and the value
// must fit the node's input and the request frame, hold nothing that starts
// or ends a frame (but the comment function a channel comment may begin
// with) and be what the key's encoder reads (a number where it reads one).
// A refused value is answered like one the instrument refused (the master's
// present value), and nothing is sent.

#include "VexoraV7.h"

#include "ExceptionLog.h"
#include "JsonForm.h"
#include "JsonRead.h"
#include "JsonPath.h"
#include "JsonText.h"
#include "com.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace ZELMARK {
namespace Fieldlink {

namespace {

constexpr int kDestNoData = std::numeric_limits<int>::min();  // 0x80000000
constexpr std::uint32_t kAutOff = 0x80000000u;                // input switched off
constexpr unsigned long kNoIndex = 0xff;                      // a byte index of 255 means none
constexpr std::size_t kMaxIndexDigits = 5;
constexpr char kDegreeLatin1 = '\xB0';
constexpr char kDegreeVexora = '\xF8';

// The request frame around an instruction: "*", address, frame id, "|",
// CRC and the terminating NUL.
constexpr std::size_t kFrameOverhead = 1 + 2 + 2 + 1 + 4 + 1;
// Widest a number placeholder gets (an index up to 254), the width of the
// sensor-menu code in front of a value, and what an encoder may add to a
// value (a decimal point and a CR).
constexpr std::size_t kNumberWidth = 3;
constexpr std::size_t kCodeWidth = 2;
constexpr std::size_t kEncoderAdds = 2;

std::string fmt(const char* text, unsigned value) { return (boost::format(text) % value).str(); }

// Filled width of a template without its value (its last "%s"); false for a
// template that takes no value.
bool bFixedWidth(const std::string& tmpl, std::size_t& width) {
    std::size_t texts = 0;
    width = 0;
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] != '%') {
            ++width;
            continue;
        }
        std::size_t j = i + 1;
        while (j < tmpl.size() && std::isdigit(static_cast<unsigned char>(tmpl[j]))) ++j;
        const std::size_t given = j > i + 1 ? std::stoul(tmpl.substr(i + 1, j - i - 1)) : 0;
        if (j < tmpl.size() && tmpl[j] == 's') {
            ++texts;
        } else if (j < tmpl.size() && tmpl[j] == 'd') {
            width += std::max(given, kNumberWidth);
        } else {
            ++width;  // "%%"
        }
        i = j;
    }
    if (texts == 0) return false;
    width += (texts - 1) * kCodeWidth;
    return true;
}

// An automatic-input word as stored: a non-negative number below 2^32, else 0.
std::uint32_t u32Word(const Json::Value& value) {
    if (value.isUInt()) return value.asUInt();
    if (value.isDouble() && value.asDouble() >= 0 && value.asDouble() < 4294967296.0) {
        return static_cast<std::uint32_t>(value.asDouble());
    }
    return 0;
}

// "NAME[index]." at the start of `text`, cut off; a key must follow.
bool bCutIndex(std::string& text, const std::string& name, unsigned long& index) {
    const std::string open = name + "[";
    if (text.compare(0, open.size(), open) != 0) return false;
    std::size_t pos = open.size();
    const std::size_t start = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos == start || pos - start > kMaxIndexDigits) return false;
    if (text.compare(pos, 2, "].") != 0 || pos + 2 >= text.size()) return false;
    index = std::stoul(text.substr(start, pos - start));
    text.erase(0, pos + 2);
    return true;
}

bool bStartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A strictly parsed path that names one node.
bool bNodePath(const std::string& path, std::string& why) {
    TALVERON::JSON::PathSteps steps;
    try {
        steps = TALVERON::JSON::JsonPath::compile(path);
    } catch (const std::invalid_argument& e) {
        why = e.what();
        return false;
    }
    const bool append = std::any_of(steps.begin(), steps.end(), [](const TALVERON::JSON::PathStep& step) {
        return step.kind == TALVERON::JSON::PathStep::Append;
    });
    if (append || !TALVERON::JSON::JsonPath::isConcrete(steps)) {
        why = "the path does not name one node";
        return false;
    }
    return true;
}

// The request's value as text: booleans "1" and "0", null empty, a text as
// it is, anything else its JSON text.
std::string strRequestValue(const Json::Value& value) {
    if (value.isBool()) return value.asBool() ? "1" : "0";
    if (value.isNull()) return "";
    if (value.isString()) return value.asString();
    return TALVERON::JSON::toText(value);
}

// A comment function at the start of a channel comment: "*" and one of J, P, T, R.
bool bCommentFunction(const std::string& text) {
    return text.size() >= 2 && text[0] == '*' && std::string("JPTR").find(text[1]) != std::string::npos;
}

// A whole number within int, as the range index is read: an optional sign, then digits.
bool bRangeIndex(const std::string& text) {
    const std::size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (text.size() == sign || text.find_first_not_of("0123456789", sign) != std::string::npos) return false;
    errno = 0;
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    return errno != ERANGE && n >= INT_MIN && n <= INT_MAX;
}

// Digits only, as the comment-function index is read.
bool bFunctionIndex(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The path without its trailing ".VAL" (up to the character before its last "VAL").
std::string strNode(const std::string& path) {
    const std::size_t pos = path.rfind("VAL");
    return pos == std::string::npos || pos == 0 ? path : path.substr(0, pos - 1);
}

}  // namespace

std::size_t VexoraV7::uMaxProgValue() {
    static const std::size_t room = [] {
        std::size_t widest = 0;
        for (const std::string& tmpl : strInstrTab) {
            std::size_t width = 0;
            if (bFixedWidth(tmpl, width)) widest = std::max(widest, width);
        }
        return COM_FRAME_SIZE - kFrameOverhead - widest - kEncoderAdds;
    }();
    return room;
}

TALVERON::Telegram* VexoraV7::ptgSetTask(std::string& G, TALVERON::Telegram* request, PROGTASKS task) {
    std::unique_ptr<TALVERON::Telegram> result;
    try {
        MailBox& mb = stMailBox;
        result = std::make_unique<TALVERON::Telegram>(JsonForm::strDataInstrSetValRaw);
        vStartProg(G, result.get());
        static const Json::Value none;
        const Json::Value& entry =
            request != nullptr ? jElement(jMember(jMember(jMember(request->getRootValue(), "INST"), "SET"), "VAL"), 0)
                               : none;
        const Json::Value& jPath = jMember(jMember(entry, "DEST"), "PATH");
        std::string why = jPath.isString() ? "" : "no path";
        const std::string path = jPath.isString() ? jPath.asString() : "";
        if (why.empty() && bNodePath(path, why)) {
            switch (task) {
                case PROGTASK_VALUE: vProgValue(path, jMember(entry, "VAL"), task); break;
                case PROGTASK_SELECT: vProgSelect(path); break;
                case PROGTASK_AUTOON: vProgAutoOn(strNode(path)); break;
                default: break;
            }
        } else {
            vV7Log((boost::format("Task %x, G %s: request refused, %s") % unsigned(task) % mb.strG % why).str(), 3);
        }
        if (!mb.bNewData) {
            result->sdwDestination = kDestNoData;
            vV7Log("Prog with no retvals. Mark telegram as unusable!", 1);
        }
        result->setID(static_cast<int>(mb.u32Status));
    } catch (const std::exception& e) {
        stMailBox.ptgResult = nullptr;
        VEX_THROW_LOG(e, "VexoraV7::ptgSetTask() for PROGTASKS failed!");
    }
    stMailBox.ptgResult = nullptr;
    return result.release();
}

void VexoraV7::vStartProg(std::string& G, TALVERON::Telegram* result) {
    MailBox& mb = stMailBox;
    mb.bSuccess = true;
    mb.strG = G;
    mb.u8M_ = mb.u8M = 0xff;
    u32InstrNr = INST_NONE;
    mb.ptgResult = result;
    mb.u32Status = 0;
    mb.bChangedOnly = true;
    mb.u16Count = mb.u16DelCount = mb.u16ListIdx = 0;
    mb.bNewData = false;
    mb.strValue.clear();
    bLastSendFailed = false;
}

bool VexoraV7::bProgTarget(const std::string& path, ProgTarget& target, std::string& why) const {
    std::string key = path;
    unsigned long g = 0;
    if (!bCutIndex(key, "$.DATA.G", g)) {
        why = "no device part";
        return false;
    }
    if (g != stMailBox.u16Gidx) {
        why = (boost::format("device %lu is not this instrument (%u)") % g % unsigned(stMailBox.u16Gidx)).str();
        return false;
    }
    const Json::Value& device = jElement(jMember(jMember(ptMaster->getRootValue(), "DATA"), "G"), g);
    if (!device.isObject()) {
        why = "the device is not in the image";
        return false;
    }
    target = ProgTarget{};
    const bool connector = bStartsWith(key, "M_");
    if (connector || bStartsWith(key, "A_")) {
        const char* outer = connector ? "M_" : "A_";
        const char* inner = connector ? "M" : "P";
        unsigned long n = 0;
        if (!bCutIndex(key, outer, n)) {
            why = std::string("malformed ") + outer + " index";
            return false;
        }
        const Json::Value& node = jElement(jMember(device, outer), n);
        if (n >= kNoIndex || !node.isObject()) {
            why = (boost::format("%s[%lu] is not in the image") % outer % n).str();
            return false;
        }
        target.level = connector ? DEVICENODE_M_ : DEVICENODE_A_;
        target.u8M_ = static_cast<std::uint8_t>(n);
        if (bStartsWith(key, inner)) {
            if (!bCutIndex(key, inner, n)) {
                why = std::string("malformed ") + inner + " index";
                return false;
            }
            if (n >= kNoIndex || !jElement(jMember(node, inner), n).isObject()) {
                why = (boost::format("%s[%lu] is not in the image") % inner % n).str();
                return false;
            }
            target.level = connector ? DEVICENODE_M : DEVICENODE_P;
            target.u8M = static_cast<std::uint8_t>(n);
        }
    }
    target.strKey = key;
    return true;
}

// A "DG" or "DP" of an input: read through its "PATH" when it is an object;
// a number gives its low byte, a decimal text is read as a number, anything
// else gives 0.
unsigned char VexoraV7::u8InputNumber(const std::string& path) const {
    const Json::Value* value = pjMaster(path);
    if (value != nullptr && value->isObject()) {
        const Json::Value& target = jMember(*value, "PATH");
        value = target.isString() ? pjMaster(target.asString()) : nullptr;
    }
    if (value == nullptr || value->isBool()) return 0;
    if (value->isString()) {
        const std::string text = value->asString();
        const bool decimal = !text.empty() && text.size() <= 9 &&
                             std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        return decimal ? static_cast<unsigned char>(std::stoul(text) & 0xff) : 0;
    }
    if (value->isUInt64()) return static_cast<unsigned char>(value->asUInt64() & 0xff);
    if (value->isDouble() && value->asDouble() >= 0 && value->asDouble() < 18446744073709551616.0) {
        return static_cast<unsigned char>(static_cast<std::uint64_t>(value->asDouble()) & 0xff);
    }
    return 0;
}

bool VexoraV7::bProgValueText(const Json::Value& value, const std::string& input, ProgValueForm form,
                              unsigned char& decimals, std::string& why) {
    std::string text = strRequestValue(value);
    if (!text.empty()) {
        JsonForm::vToAnsi(text);
        // The single-byte text has the degree sign at its Latin-1 place.
        JsonForm::vReplaceChar(text, kDegreeLatin1, kDegreeVexora);
    }
    const std::size_t from = form == ProgValueForm::Comment && bCommentFunction(text) ? 1 : 0;
    if (std::any_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                    [](char c) { return bFrameByte(static_cast<unsigned char>(c)); })) {
        why = "a control character, '*' or '|' in the value";
        return false;
    }
    const Json::Value* mode = pjMaster(input + ".MODE");
    const std::string type = mode == nullptr ? "Y" : mode->isString() ? mode->asString() : "";
    switch (type.empty() ? '\0' : type[0]) {
        case 'N':
        case 'Z': {
            unsigned char digits = u8InputNumber(input + ".DG");
            decimals = u8InputNumber(input + ".DP");
            if (decimals != 0 && digits != 0) --digits;
            if (text.empty()) break;
            if (text.find_first_not_of(' ') == std::string::npos) {
                why = "not a number";
                return false;
            }
            if (!JsonForm::bStrNumToVex(text, digits, decimals)) {
                why = (boost::format("the number does not fit %u digits with %u decimals") % unsigned(digits) %
                       unsigned(decimals))
                          .str();
                return false;
            }
            break;
        }
        case 'A': {
            const unsigned char characters = u8InputNumber(input + ".DG");
            if (characters != 0 && text.size() > characters) {
                why = (boost::format("longer than %u characters") % unsigned(characters)).str();
                return false;
            }
            if (text.size() < characters) text += '\r';
            break;
        }
        case 'U': JsonForm::vDelChar(text, ':'); break;
        case 'D':
            JsonForm::vDelChar(text, '.');
            if (text.size() > 6) text.erase(4, 2);
            break;
        case 'K':
        case 'R':
        case 'T':
        case 'Y': break;
        default: vV7Log("Wrong inputtype", 5);
    }
    // Read as the encoder reads it, after the input form's conversion.
    if (form == ProgValueForm::RangeIndex && !bRangeIndex(text)) {
        why = "not a range index";
        return false;
    }
    if (form == ProgValueForm::FunctionIndex && !bFunctionIndex(text)) {
        why = "not a comment-function index";
        return false;
    }
    if (text.size() > uMaxProgValue()) {
        why = "too long for the request frame";
        return false;
    }
    stMailBox.strValue = text;
    return true;
}

void VexoraV7::vProgValue(const std::string& path, const Json::Value& value, PROGTASKS task) {
    MailBox& mb = stMailBox;
    ProgTarget target;
    std::string why;
    unsigned char decimals = 0;
    int result = 0;
    if (!bProgTarget(path, target, why) ||
        !bProgValueText(value, strNode(path) + ".INP", eProgValueForm(target.level, target.strKey), decimals, why)) {
        vV7Log((boost::format("Task %x, G %s: %s refused, %s") % unsigned(task) % mb.strG % path % why).str(), 3);
        mb.strValue.clear();
    } else {
        mb.u8M_ = target.u8M_;
        mb.u8M = target.u8M;
        std::string key = target.strKey;
        switch (target.level) {
            case DEVICENODE_M: result = _ProgValueM(key); break;
            case DEVICENODE_M_: result = _ProgValueM_(key, decimals); break;
            case DEVICENODE_A_:
            case DEVICENODE_P:
                // Output modules and ports answer by their read-back only.
                vV7Log(fmt("Prog A_[%d]", target.u8M_), 1);
                if (target.level == DEVICENODE_P) {
                    vV7Log(fmt("Prog P[%d]", target.u8M), 1);
                    _ProgValueP(key);
                } else {
                    _ProgValueA_(key);
                }
                result = 7;
                break;
            default: result = _ProgValueG(key);
        }
    }
    vAnswerProgResult(result, path, task);
}

void VexoraV7::vAnswerProgResult(int result, const std::string& path, PROGTASKS task) {
    const Json::Value* present = pjMaster(path);
    switch (result) {
        case 0:
            vV7Log((boost::format("Task %x, Instr %d, G %s ProgError!") % unsigned(task) % u32InstrNr %
                    stMailBox.strG)
                       .str(),
                   4);
            // The client falls back to the stored value; without one there is nothing to fall back to.
            if (present != nullptr) vAnswer(path, *present);
            break;
        case 1:
        case 2:
        case 3: {
            const std::size_t open = path.rfind('[');
            if (open == std::string::npos || open == 0 || path[open - 1] == 'G') break;
            vAnswer(path, Json::Value());
            const std::size_t close = path.rfind("].");
            if (close != std::string::npos) vAnswer(path.substr(0, close + 2) + "ACT", Json::Value(false));
            break;
        }
        case 4: vAnswer(path, Json::Value(0)); break;
        case 5: vAnswer(path, Json::Value(false)); break;
        case 6:
            if (present != nullptr) vAnswer(path, *present);
            break;
        default: break;
    }
}

void VexoraV7::vProgSelect(const std::string& path) {
    ProgTarget target;
    std::string why;
    if (!bProgTarget(path, target, why)) {
        vV7Log((boost::format("Task %x, G %s: %s refused, %s") % unsigned(PROGTASK_SELECT) % stMailBox.strG % path %
                why)
                   .str(),
               3);
        return;
    }
    vAnswer(JsonForm::strPthClntDataGi, Json::Value(Json::UInt(stMailBox.u16Gidx)));
    switch (target.level) {
        case DEVICENODE_M_:
        case DEVICENODE_M:
            vAnswer(JsonForm::strPthClntDataM_i, Json::Value(Json::UInt(target.u8M_)));
            if (target.level == DEVICENODE_M) vAnswer(JsonForm::strPthClntDataMi, Json::Value(Json::UInt(target.u8M)));
            if (target.strKey == "ACT") {
                vV7Log("ACT detected - _JAUTDISABLE", 1);
                if (const Json::Value* aut = pjMaster(JsonForm::strPthDataSemTd0InpAut)) {
                    vAnswer(JsonForm::strPthDataSemTd0InpAut, Json::Value(Json::UInt(u32Word(*aut) | kAutOff)));
                }
            }
            break;
        case DEVICENODE_A_:
        case DEVICENODE_P:
            vAnswer(JsonForm::strPthClntDataA_i, Json::Value(Json::UInt(target.u8M_)));
            if (target.level == DEVICENODE_P) vAnswer(JsonForm::strPthClntDataPi, Json::Value(Json::UInt(target.u8M)));
            break;
        default: break;
    }
}

void VexoraV7::vProgAutoOn(const std::string& node) {
    std::string path = node + ".INP.AUT";
    const Json::Value* aut = pjMaster(path);
    if (aut == nullptr) {
        vV7Log("Not AUT", 1);
        path = JsonForm::strPthDataSemTd0InpAut;
        aut = pjMaster(path);
        if (aut == nullptr) {
            vV7Log("strPthDataSemTd0InpAut not found!", 4);
            return;
        }
    }
    vAnswer(path, Json::Value(static_cast<double>(u32Word(*aut) & ~kAutOff)));
}

void VexoraV7::vAnswer(const std::string& path, Json::Value value) {
    MailBox& mb = stMailBox;
    JsonForm::vInstrSetVal(mb.ptgResult, mb.u16Count++, path, value, 0, false);
    mb.bNewData = true;
}

}  // namespace Fieldlink
}  // namespace ZELMARK
