// Connector decoders: the connector list ("f1t7") and identities ("f4P15"),
// the range lists of digital ("E...P64") and analog connectors, the range
// pointer lists of the channel decoder and the removal of connectors that
// did not report. Also the node helpers the channel and output-module
// decoders share.
//
// Every number read from the wire that becomes an index is checked against
// the image first: a connector outside 0 to 9 is a decode error of its line.

#include "VexoraV7.h"

#include "Disp.h"
#include "JsonForm.h"
#include "JsonPath.h"
#include "Logger.h"

#include <boost/format.hpp>

#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace ZELMARK {
namespace Fieldlink {

namespace {

constexpr std::uint8_t kConnectors = 10;
constexpr std::uint8_t kNone = 0xff;

std::string path2(const std::string& format, unsigned a, unsigned b) {
    return JsonForm::strFillIndices(format, {a, b});
}

// std::strtol as on a 32-bit machine.
long number32(const std::string& text) {
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value;
}

bool bTrue(const Json::Value& v) { return v.isBool() && v.asBool(); }

// The text of a reply value; empty for lists and objects.
std::string textOf(const Json::Value& v) { return v.isArray() || v.isObject() ? std::string() : v.asString(); }

}  // namespace

// ---- Helpers of the structure decoders ----

Json::Value VexoraV7::jActOf(const std::string& format, unsigned a, unsigned b) const {
    const unsigned g = stMailBox.u16Gidx;
    const Json::Value* act =
        pjMaster(b != kNone ? JsonForm::strFillIndices(format, {g, a, b}) : JsonForm::strFillIndices(format, {g, a}));
    return act != nullptr ? *act : Json::Value();
}

void VexoraV7::vDelNode(const std::string& path, unsigned mode) {
    MailBox& mb = stMailBox;
    JsonForm::vInstrDelVal(mb.ptgResult, mb.u16DelCount++, path, mode);
    mb.bNewData = true;
}

void VexoraV7::vSetNode(const std::string& path, DEVICENODE level, bool active, bool wasActive, bool log) {
    MailBox& mb = stMailBox;
    if (wasActive) {
        vDelNode(path, 1);
        // The applier runs SET and DEL entries by their index, a DEL before
        // a SET of the same index: this SET must not come before its DEL.
        const std::uint16_t del = static_cast<std::uint16_t>(mb.u16DelCount - 1);
        if (mb.u16Count < del) mb.u16Count = del;
    }
    JsonForm::vInstrSetVal(mb.ptgResult, mb.u16Count++, path, JsonForm::jGetDeviceNode(level, active), 0, log);
    mb.bNewData = true;
}

void VexoraV7::vSetText(const std::string& path, const std::string& text, bool log) {
    MailBox& mb = stMailBox;
    Json::Value value(text);
    JsonForm::vInstrSetVal(mb.ptgResult, mb.u16Count++, path, value, 0, log);
    mb.bNewData = true;
}

std::uint8_t VexoraV7::u8ChannelCount(std::uint8_t connector) const {
    const Json::Value* aver = pjMaster(path2("$.DATA.G[%d].M_[%d].AVER", stMailBox.u16Gidx, connector));
    if (aver == nullptr || aver->isNull()) return 4;  // taken as "V5"
    if (!aver->isString()) return 10;
    const std::string text = aver->asString();
    return text.size() > 1 && text[1] < '7' ? 4 : 10;
}

// ---- Connector list and identity ----

void VexoraV7::vDecodeM_() {
    MailBox& mb = stMailBox;
    const std::uint32_t instr = u32InstrNr;
    if (instr != INST_PROGM_1 && instr != INST_PROGM_2) {
        vV7Log((boost::format("vDecodeM_, Instr %d, G %s error!") % instr % mb.strG).str(), 4);
        return;
    }
    const std::string line = strCurrentLine();
    const std::size_t semi = line.find(';');
    const std::string head = line.substr(0, semi);
    const long number = number32(head);
    if (number < 0 || number >= kConnectors) {
        throw std::out_of_range("vDecodeM_: connector [" + head + "] out of range");
    }
    const auto n = static_cast<std::uint8_t>(number);
    const std::string rest = semi == std::string::npos ? std::string() : line.substr(semi + 1);
    if (instr == INST_PROGM_1) vConnectorList(n);
    mb.u8M_ = n;
    mb.u8M = kNone;
    if (instr == INST_PROGM_1) {
        vConnectorTokens(rest);
    } else {
        vConnectorIdentity(rest);
    }
    ++mb.u8M_;
}

// Connectors skipped by the list become empty; connector n becomes active.
void VexoraV7::vConnectorList(std::uint8_t n) {
    MailBox& mb = stMailBox;
    const unsigned g = mb.u16Gidx;
    for (; mb.u8M_ < n; ++mb.u8M_) {
        const Json::Value act = jActOf(JsonForm::strPthDataGM_ACT, mb.u8M_);
        if (!act.isNull() && !bTrue(act)) continue;
        if (bTrue(act)) mapSensorMenu.erase(mb.u8M_);
        vSetNode(path2(JsonForm::strPthDataGM_, g, mb.u8M_), DEVICENODE_M_, false, bTrue(act));
        Disp::vDeactivate(mb.ptgResult, mb.u16Count, static_cast<std::uint8_t>(g), mb.u8M_, kNone);
    }
    if (bTrue(jActOf(JsonForm::strPthDataGM_ACT, n))) return;
    vSetNode(path2(JsonForm::strPthDataGM_, g, n), DEVICENODE_M_, true, false);
    const long address = std::strtol(mb.strG.c_str(), nullptr, 10);
    if (address < 80 || address > 89) {
        Disp::vAdd(mb.ptgResult, mb.u16Count, static_cast<std::uint8_t>(g), n, kNone, address > 89);
    }
    vSetText(path2(JsonForm::strPthDataGM_ADR, g, n), (boost::format(JsonForm::strJS[13]) % mb.strG % unsigned(n)).str());
}

void VexoraV7::vConnectorTokens(std::string rest) {
    MailBox& mb = stMailBox;
    while (!rest.empty()) {
        const std::size_t bs = rest.find('\\');
        const std::string key = bs == std::string::npos ? rest : rest.substr(0, bs + 1);
        rest.erase(0, key.size());
        const std::string tmpl = strTemplate(key);
        const std::size_t semi = rest.find(';');
        if (semi != std::string::npos) {
            mb.strParam = rest.substr(0, semi);
            rest.erase(0, semi + 1);
        } else {
            mb.strParam = rest;
            rest.clear();
            if (mb.strParam == "0") {
                const std::string param = mb.strParam;
                mb.u8M = 0;
                vFinaliseM();
                mb.u8M = kNone;
                mb.strParam = param;
            }
        }
        bWriteFieldGroup(tmpl, false);
    }
}

void VexoraV7::vConnectorIdentity(std::string rest) {
    MailBox& mb = stMailBox;
    const std::size_t semi = rest.find(';');
    const std::size_t dot = rest.find('.');
    if (dot != std::string::npos && dot < semi) {
        const std::size_t end = semi == std::string::npos ? rest.size() : semi;
        const std::size_t blank = end == 0 ? std::string::npos : rest.rfind(' ', end - 1);
        if (blank == std::string::npos) throw std::out_of_range("vDecodeM_: version without a blank in [" + rest + "]");
        mb.strParam = rest.substr(blank + 1, end - blank - 1);
        rest.erase(blank, end - blank);
        bWriteFieldGroup(strTemplate("V"), false);
    }
    for (int i = 0; i < 5; ++i) {
        std::string param;
        const std::size_t next = rest.find(';');
        if (i == 4 || next == std::string::npos) {
            param = rest;  // fewer fields: the last one serves the remaining keys
        } else {
            param = rest.substr(0, next);
            rest.erase(0, next + 1);
        }
        JsonForm::vReplaceVexoraChars(param);
        mb.strParam = param;
        bWriteFieldGroup(strTemplate(std::to_string(i)), false);
    }
}

// ---- Range lists ----

void VexoraV7::vDecodeM_I() {
    MailBox& mb = stMailBox;
    if (mb.u8M_ >= kConnectors) throw std::out_of_range("vDecodeM_I: no connector");
    mb.u8M = kNone;
    const std::string line = strCurrentLine();
    std::size_t from = 0;
    for (bool first = true; from <= line.size(); first = false) {
        const std::size_t semi = line.find(';', from);
        const std::string token = line.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
        from = semi == std::string::npos ? line.size() + 1 : semi + 1;
        const std::size_t bs = token.find('\\');
        const std::string key = bs == std::string::npos ? token : token.substr(0, bs + 1);
        std::string value = bs == std::string::npos ? std::string() : token.substr(bs + 1);
        if (first) {
            const std::size_t dollar = value.find('$');
            mb.strParam = value.substr(0, dollar);
            bWriteFieldGroup(strTemplate(key), false);
            mb.strParam = dollar == std::string::npos ? value : value.substr(dollar + 1);
            bWriteFieldGroup(strTemplate("$"), false);
            continue;
        }
        JsonForm::vComToPoint(value, false);
        const std::string tmpl = strTemplate(key);
        if (tmpl.empty()) continue;
        mb.strParam = value;
        bWriteFieldGroup(tmpl, false);
    }
    ++mb.u16ListIdx;
}

void VexoraV7::vAnalogM_I() {
    MailBox& mb = stMailBox;
    if (mb.u8M_ >= kConnectors) throw std::out_of_range("vAnalogM_I: no connector");
    mb.u8M = kNone;
    const std::pair<const char*, const Json::Value*> lists[] = {
        {"$", &jStdBEL}, {"B\\", &jStdBENL}, {"1H\\", &jStdBEMA}, {"1L\\", &jStdBEMI}};
    for (const auto& [key, list] : lists) {
        mb.strConv = "j";
        mb.jValue = *list;
        std::string group = strTemplate(key);
        vMakeJsonValue(group);
    }
}

// Entries whose indexes lead nowhere are left out (and logged); the four
// lists stay aligned.
void VexoraV7::vPrepareAnalogM_I() {
    std::vector<const Json::Value*> rin, rtrn, rtab;
    const Json::Value& root = ptMaster->getRootValue();
    TALVERON::JSON::JsonPath::Parse(root, JsonForm::strPthDataAstdRin_, &rin, nullptr);
    TALVERON::JSON::JsonPath::Parse(root, JsonForm::strPthDataAstdRtrn_, &rtrn, nullptr);
    TALVERON::JSON::JsonPath::Parse(root, JsonForm::strPthDataAstdRtab_, &rtab, nullptr);
    for (Json::Value* list : {&jStdBENL, &jStdBEL, &jStdBEMA, &jStdBEMI}) *list = Json::Value(Json::arrayValue);
    for (std::size_t i = 0; i < rin.size(); ++i) {
        const Json::Value* row = nullptr;
        if (rin[i]->isUInt() && rin[i]->asUInt() < rtrn.size()) {
            const Json::Value& t = *rtrn[rin[i]->asUInt()];
            if (t.isUInt() && t.asUInt() < rtab.size()) row = rtab[t.asUInt()];
        }
        if (row == nullptr || !row->isArray() || row->size() < 4) {
            vV7Log((boost::format("vPrepareAnalogM_I: standard range %d left out") % i).str(), 3);
            continue;
        }
        jStdBENL.append((*row)[0]);
        jStdBEL.append(textOf((*row)[1]));
        jStdBEMA.append((*row)[2]);
        jStdBEMI.append((*row)[3]);
    }
}

void VexoraV7::vGetBLists() {
    MailBox& mb = stMailBox;
    const Json::Value& root = ptMaster->getRootValue();
    const unsigned g = mb.u16Gidx;
    const unsigned m_ = mb.u8M_;
    const struct {
        std::vector<Json::Value*>* list;
        const std::string* path;
        const char* begin;
        const char* end;
    } lists[] = {{&mb.vecRangeNames, &JsonForm::strPthDataGM_BENL_, "Get BENL %d", "Get BENL end %d"},
                 {&mb.vecRangeTab, &JsonForm::strPthDataGM_BEL, "Get BEL %d", "Get BEL end %d"},
                 {&mb.vecRangeMax, &JsonForm::strPthDataGM_BEMA, "Get BEMA %d", nullptr},
                 {&mb.vecRangeMin, &JsonForm::strPthDataGM_BEMI, "Get BEMI %d", "Get BEMI end %d"}};
    const bool tracing = TALVERON::Logger::Instance().isLog(0);
    for (const auto& l : lists) {
        if (tracing) vV7Log((boost::format(l.begin) % m_).str(), 0);
        l.list->clear();
        std::vector<const Json::Value*> found;
        if (m_ < kConnectors) TALVERON::JSON::JsonPath::Parse(root, path2(*l.path, g, m_), &found, nullptr);
        // Only read through these pointers.
        for (const Json::Value* v : found) l.list->push_back(const_cast<Json::Value*>(v));
        if (tracing && l.end != nullptr) vV7Log((boost::format(l.end) % m_).str(), 0);
    }
}

// Connectors from the index up to 9 that exist are removed; the count never
// takes the "absent" index.
std::uint8_t VexoraV7::u8TestM_() {
    MailBox& mb = stMailBox;
    const auto index = static_cast<std::int8_t>(mb.u8M_);
    if (index > 9) return kConnectors;
    const int from = index < 0 ? 0 : index;
    const unsigned g = mb.u16Gidx;
    for (int m = 9; m >= from; --m) {
        if (jActOf(JsonForm::strPthDataGM_ACT, unsigned(m)).isNull()) continue;
        vDelNode(path2(JsonForm::strPthDataGM_, g, unsigned(m)), 0);
        Disp::vDelete(mb.ptgResult, mb.u16DelCount, static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(m),
                      kNone, 0);
        mapSensorMenu.erase(static_cast<std::uint8_t>(m));
    }
    return static_cast<std::uint8_t>(from);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
