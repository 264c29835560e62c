// The measured-value decoder: one reply line of a channel, fields cut at
// ";" by position.
//
//   0      connector.channel
//   1-9    value, maximum, minimum, mean, count, time and date of maximum
//          and minimum (keys "1" to "9")
//   10     status letters
//   11...  compensation fields: "T:" or "T." temperature, "P:" or "P."
//          pressure, "J." cold junction, each followed by its value
//
// An empty field keeps its place and is an empty value. A line whose field
// 0 names no channel of the image is logged and skipped; the rest of the
// reply is still decoded.

#include "VexoraV7.h"

#include "Disp.h"
#include "ExceptionLog.h"
#include "JsonForm.h"
#include "JsonRead.h"

#include <boost/format.hpp>

#include <cstdlib>
#include <optional>

namespace ZELMARK {
namespace Fieldlink {

namespace {

// The fields of a line by position. A ";" at the very end closes the last
// field rather than opening an empty one.
std::vector<std::string> measFields(const std::string& line) {
    std::vector<std::string> fields;
    fields.reserve(16);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(';', start);
        fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (fields.size() > 1 && fields.back().empty()) fields.pop_back();
    return fields;
}

// The result's SET list kept in the mailbox for the entries of one line:
// nothing the line's decoding calls replaces the body or changes entry 0.
class LineSetList {
public:
    explicit LineSetList(VexoraV7::MailBox& mb) : box(mb) {
        if (mb.ptgResult == nullptr) return;
        list.emplace(mb.ptgResult->getRootValue());
        box.pSetList = &*list;
    }
    ~LineSetList() { box.pSetList = nullptr; }
    LineSetList(const LineSetList&) = delete;
    LineSetList& operator=(const LineSetList&) = delete;

private:
    VexoraV7::MailBox& box;
    std::optional<JsonForm::SetList> list;
};

// The display's compensation row of the channel, into the line's SET list.
void setChanComp(VexoraV7::MailBox& mb, const std::string& key, bool value) {
    if (mb.pSetList != nullptr) {
        Disp::vSetChanComp(*mb.pSetList, mb.u16Count, mb.u16Gidx, mb.u8M_, mb.u8M, key, value);
    } else {
        Disp::vSetChanComp(mb.ptgResult, mb.u16Count, mb.u16Gidx, mb.u8M_, mb.u8M, key, value);
    }
}

// The text after a field's letter and separator.
std::string compValue(const std::string& field) {
    std::string value = field.size() > 2 ? field.substr(2) : std::string();
    JsonForm::vComToPoint(value, false);
    return value;
}

}  // namespace

void VexoraV7::vDecodeMeas() {
    try {
        const std::vector<std::string> fields = measFields(strCurrentLine());
        const Json::Value* channel = pjMeasChannel(fields);
        if (channel == nullptr) return;
        const unsigned decimals = uMeasDecimals(*channel);
        const LineSetList entries(stMailBox);
        bool rValue = false;
        for (std::size_t i = 1; i <= 9 && i < fields.size(); ++i) {
            std::string text = fields[i];
            if (i <= 4 && !text.empty()) {
                if (text[0] == '"') {
                    JsonForm::vReplaceVexoraChars(text);
                } else {
                    JsonForm::vComToPoint(text, false);
                    JsonForm::bStrNumFormat(text, decimals);
                }
            }
            vWriteKey(std::to_string(i), text);
            if (i == 1) rValue = bMeasFeedRelay(text, decimals);
        }
        if (fields.size() > 10) vMeasStatus(fields[10], rValue);
        MeasSeen seen;
        for (std::size_t i = 11; i < fields.size(); ++i) vMeasComp(fields[i], seen);
        vMeasDefaults(seen);
    } catch (const std::exception& e) {
        VEX_THROW_LOG(e, "VexoraV7::DecodeMeas() failed!");
    }
}

// Field 0 sets the connector and channel indices; the channel's node, or
// null (logged) when it names no channel of this instrument's image.
const Json::Value* VexoraV7::pjMeasChannel(const std::vector<std::string>& fields) {
    MailBox& mb = stMailBox;
    const std::string& field = fields.front();
    const std::size_t dot = field.find('.');
    const long connector = std::strtol(field.c_str(), nullptr, 10);
    const long channel = dot == std::string::npos ? connector : std::strtol(field.c_str() + dot + 1, nullptr, 10);
    const bool inRange = !field.empty() && connector >= 0 && connector < 0xff && channel >= 0 && channel < 0xff;
    const Json::Value& device = jElement(jMember(jMember(ptMaster->getRootValue(), "DATA"), "G"), mb.u16Gidx);
    const Json::Value& node =
        jElement(jMember(jElement(jMember(device, "M_"), unsigned(connector)), "M"), unsigned(channel));
    if (!inRange || !node.isObject()) {
        vV7Log("DecodeMeas: no channel [" + field + "] in G" + std::to_string(mb.u16Gidx) + ", line skipped", 4);
        return nullptr;
    }
    mb.u8M_ = static_cast<std::uint8_t>(connector);
    mb.u8M = static_cast<std::uint8_t>(channel);
    return &node;
}

// The channel's number of decimals ("AP"); 0 when it has none. The device
// is taken by the low byte of its index.
unsigned VexoraV7::uMeasDecimals(const Json::Value& channel) const {
    const MailBox& mb = stMailBox;
    const Json::Value* node = &channel;
    if (mb.u16Gidx > 0xffu) {
        const Json::Value& device = jElement(jMember(jMember(ptMaster->getRootValue(), "DATA"), "G"), mb.u16Gidx & 0xffu);
        node = &jElement(jMember(jElement(jMember(device, "M_"), mb.u8M_), "M"), mb.u8M);
    }
    const Json::Value& ap = jMember(*node, "AP");
    return ap.isUInt() ? (ap.asUInt() & 0xffu) : 0u;
}

// A measured value of a source point goes to the compensation relay (the
// first channel whose point it is). True when it is the R channel's point.
// Empty and quoted values are no numbers and are not relayed.
bool VexoraV7::bMeasFeedRelay(const std::string& value, unsigned decimals) {
    MailBox& mb = stMailBox;
    std::string text = value;
    const bool number = !text.empty() && text[0] != '"';
    if (mb.bSrcPress && ptComp->bTestPressM(mb.u8M_, mb.u8M)) {
        if (number) ptComp->vSetPress(mb.u16Gidx, text);
        return false;
    }
    if (mb.bSrcTemp && ptComp->bTestTempM(mb.u8M_, mb.u8M)) {
        if (number) ptComp->vSetTemp(mb.u16Gidx, text);
        return false;
    }
    if (mb.bSrcR && ptComp->bTestRM(mb.u8M_, mb.u8M)) {
        if (number) ptComp->vSetR(mb.u16Gidx, text, static_cast<std::uint8_t>(decimals));
        return true;
    }
    return false;
}

// Field 10: the value state, the alarm state and the limit letters go into
// one array; "W", "R" and "M" are flags of their own.
void VexoraV7::vMeasStatus(const std::string& field, bool rValue) {
    MailBox& mb = stMailBox;
    mb.jValue = Json::Value(Json::arrayValue);
    const auto has = [&field](char letter) { return field.find(letter) != std::string::npos; };
    for (char letter : std::string("OU-FBANXTI")) {
        if (!has(letter)) continue;
        mb.jValue.append(std::string(1, letter));
        if (rValue && (letter == 'O' || letter == 'U' || letter == '-')) {
            std::string stands = letter == 'O' ? "65001" : letter == 'U' ? "-65001" : "65535";
            ptComp->vSetR(mb.u16Gidx, stands, 0);
        }
        break;
    }
    for (char letter : {'H', 'L'}) {
        if (!has(letter)) continue;
        mb.jValue.append(std::string(1, letter));
        ptAlarm->vSet(mb.u16Gidx, mb.u8M_, mb.u8M);
        break;
    }
    for (char letter : {'h', 'l'}) {
        if (has(letter)) mb.jValue.append(std::string(1, letter));
    }
    vWriteKey("l", "    ");
    for (const char* flag : {"W", "R", "M"}) vWriteKey(flag, has(flag[0]) ? "1" : "0");
}

// One compensation field: its flags, the display row of a pressure or
// temperature shown on the instrument ("."), and its value.
void VexoraV7::vMeasComp(const std::string& field, MeasSeen& seen) {
    if (field.empty()) return;
    MailBox& mb = stMailBox;
    const std::string key = "C" + field.substr(0, 1);
    if (key == "CT" || key == "CP") {
        (key == "CT" ? seen.bCT : seen.bCP) = true;
        if (field.size() > 1 && field[1] == '.') {
            vWriteKey(key + ":", "0");
            setChanComp(mb, key, true);
            vWriteKey(key + ".", "1");
        } else {
            vWriteKey(key + ":", "1");
            vWriteKey(key + ".", "0");
        }
        vWriteKey(key, compValue(field));
    } else if (key == "CJ") {
        vWriteKey("CJ.", "1");
        vWriteKey("CJ", compValue(field));
        seen.bCJ = true;
    }
}

// Kinds the line did not carry are cleared. "CJ." writes MV.MVF.MT, the
// flag the status letter "M" wrote before: the cold-junction field decides it.
void VexoraV7::vMeasDefaults(const MeasSeen& seen) {
    MailBox& mb = stMailBox;
    for (const std::string key : {"CT", "CP"}) {
        if (key == "CT" ? seen.bCT : seen.bCP) continue;
        vWriteKey(key + ":", "0");
        vWriteKey(key + ".", "0");
        vWriteKey(key, "-");
        setChanComp(mb, key, false);
    }
    if (!seen.bCJ) {
        vWriteKey("CJ.", "0");
        vWriteKey("CJ", "-");
    }
}

}  // namespace Fieldlink
}  // namespace ZELMARK
