// Channel decoder: one line of the channel list ("P15") per channel,
// "M\" connector "." channel ";" key "\" value ";" ..., and the close of a
// connector (inactive channel after the last one, channel count, removal of
// the channels above).
//
// Connector and channel numbers are checked against the image (10
// connectors, 4 or 10 channels by "AVER") before anything is written. A
// channel whose range is not in its connector's list gets no range limits;
// the rest of the line and the reply are decoded all the same.

#include "VexoraV7.h"

#include "Disp.h"
#include "JsonForm.h"
#include "Logger.h"

#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace ZELMARK {
namespace Fieldlink {

namespace {

constexpr std::uint8_t kConnectors = 10;
// Decimal places of a range limit; the count comes from the reply.
constexpr long kMaxDecimals = 9;

std::string path3(const std::string& format, unsigned a, unsigned b, unsigned c) {
    return JsonForm::strFillIndices(format, {a, b, c});
}

// A trace line, formatted only when trace lines are written.
template <typename... Args>
void trace(VexoraV7& v7, const char* format, const Args&... args) {
    if (!TALVERON::Logger::Instance().isLog(0)) return;
    boost::format text(format);
    (text % ... % args);
    v7.vV7Log(text.str(), 0);
}

long number32(const std::string& text) {
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value;
}

bool bTrue(const Json::Value& v) { return v.isBool() && v.asBool(); }

std::string textOf(const Json::Value* v) {
    return v == nullptr || v->isArray() || v->isObject() ? std::string() : v->asString();
}

// Limit texts by the rule of the range name.
void formatLimit(std::string& text, const std::string& name, unsigned decimals) {
    if (!name.empty() && name[0] == '-') {
        JsonForm::bStrNumFormat(text, decimals);
    } else {
        JsonForm::bStrNumFormat(text, decimals, true);
    }
}

}  // namespace

void VexoraV7::vDecodeM() {
    MailBox& mb = stMailBox;
    vV7Log("DecodeM", 1);
    const std::string line = strCurrentLine();
    const std::size_t semi = line.find(';');
    const std::string head =
        line.size() <= 2 || semi < 2 ? std::string() : line.substr(2, semi == std::string::npos ? semi : semi - 2);
    const std::size_t dot = head.find('.');
    if (line.compare(0, 2, "M\\") != 0 || dot == std::string::npos) {
        throw std::invalid_argument("vDecodeM: no M\\connector.channel in [" + line + "]");
    }
    const long connector = number32(head.substr(0, dot));
    const long channel = number32(head.substr(dot + 1));
    if (connector < 0 || connector >= kConnectors) throw std::out_of_range("vDecodeM: connector out of range in [" + line + "]");
    const auto c = static_cast<std::uint8_t>(connector);
    if (channel < 0 || channel >= u8ChannelCount(c)) throw std::out_of_range("vDecodeM: channel out of range in [" + line + "]");
    const auto k = static_cast<std::uint8_t>(channel);

    if (c != mb.u8M_) {
        vFinaliseM();
        mb.u8M_ = c;
        mb.u8M = 0;
        vGetBLists();
    }
    const unsigned g = mb.u16Gidx;
    for (; mb.u8M < k; ++mb.u8M) {
        if (TALVERON::Logger::Instance().isLog(1)) {
            vV7Log((boost::format("while MB.u8M (%d) < k (%d)") % unsigned(mb.u8M) % unsigned(k)).str(), 1);
        }
        const Json::Value act = jActOf(JsonForm::strPthDataGM_MACT, c, mb.u8M);
        if (!act.isNull() && !bTrue(act)) continue;
        vSetNode(path3(JsonForm::strPthDataGM_M, g, c, mb.u8M), DEVICENODE_M, false, bTrue(act));
        Disp::vDeactivate(mb.ptgResult, mb.u16Count, static_cast<std::uint8_t>(g), c, mb.u8M);
    }
    mb.u8M = k;
    vChannelNode(k);

    trace(*this, "Set idx %d", unsigned(k));
    const std::pair<const char*, unsigned> indices[] = {{"MGI\\", g}, {"MM_I\\", c}, {"MMI\\", k}};
    for (const auto& [key, value] : indices) {
        mb.strParam = std::to_string(value);
        bWriteFieldGroup(strTemplate(key), false);
    }
    mb.strParam = (boost::format(JsonForm::strJS[16]) % mb.strG % unsigned(c) % unsigned(k)).str();
    bWriteFieldGroup(strTemplate("M\\"), false);

    trace(*this, "Copy answer %d", unsigned(k));
    long K = 0;
    long decimals = 0;
    std::size_t range = std::string::npos;
    vChannelFields(semi == std::string::npos ? std::string() : line.substr(semi + 1), K, decimals, range);
    vChannelLimits(range, decimals);
    ++mb.u8M;
}

// Activates channel k with its display rows when it is not active yet.
void VexoraV7::vChannelNode(std::uint8_t k) {
    MailBox& mb = stMailBox;
    const unsigned g = mb.u16Gidx;
    trace(*this, "Get ACT %d", unsigned(k));
    const bool active = bTrue(jActOf(JsonForm::strPthDataGM_MACT, mb.u8M_, k));
    trace(*this, "Get ACT end %d", unsigned(k));
    if (active) return;
    trace(*this, "Add %d", unsigned(k));
    vSetNode(path3(JsonForm::strPthDataGM_M, g, mb.u8M_, k), DEVICENODE_M, true, false);
    const long address = std::strtol(mb.strG.c_str(), nullptr, 10);
    if (address < 80 || address > 89) {
        Disp::vAdd(mb.ptgResult, mb.u16Count, static_cast<std::uint8_t>(g), mb.u8M_, k, address > 89);
    }
}

void VexoraV7::vChannelFields(std::string rest, long& K, long& c, std::size_t& range) {
    MailBox& mb = stMailBox;
    const unsigned g = mb.u16Gidx;
    const std::uint8_t m_ = mb.u8M_;
    const std::uint8_t m = mb.u8M;
    while (!rest.empty()) {
        const std::size_t semi = rest.find(';');
        const std::size_t bs = rest.find('\\');
        std::string value;
        if (bs == std::string::npos || bs > semi) {
            mb.strKey = rest.substr(0, semi);
        } else {
            mb.strKey = rest.substr(0, bs + 1);
            value = rest.substr(bs + 1, semi == std::string::npos ? semi : semi - bs - 1);
        }
        rest.erase(0, semi == std::string::npos ? semi : semi + 1);
        const std::string key = mb.strKey;
        std::string param = value;
        JsonForm::vReplaceVexoraChars(param);
        const std::size_t dollar = param.find('$');
        if (dollar != std::string::npos) {
            const std::string tmpl = strTemplate(key + "$");
            if (!tmpl.empty()) {
                mb.strParam = param.substr(dollar + 1);
                bWriteFieldGroup(tmpl, true);
            }
            param.erase(dollar);
        }
        if (key == "B\\") {
            trace(*this, "Search BENL %d", unsigned(m_));
            const auto& names = mb.vecRangeNames;
            const auto hit = std::find_if(names.begin(), names.end(), [&](const Json::Value* v) {
                return v != nullptr && v->isString() && v->asString() == param;
            });
            range = static_cast<std::size_t>(hit - names.begin());
            if (hit != names.end()) param = std::to_string(range);
            trace(*this, "Get BEL entry %d", unsigned(m_));
            if (!mb.vecRangeTab.empty() && mb.vecRangeTab[0] != nullptr) {
                mb.jValue = *mb.vecRangeTab[0];
                vWriteValue(JsonForm::strPthDataGM_MBEINPTAB, param, "j");
            }
            trace(*this, "End get BEL entry %d", unsigned(m_));
        } else if (key == "2$\\") {
            trace(*this, "2$\\ %d", unsigned(m_));
            std::string f = param.substr(0, 2);
            std::string listed = f;
            ptComp->vAddCompList(static_cast<std::uint16_t>(g), m_, m, listed);
            const std::uint8_t n = JsonForm::u8CommentFunctionToIdx(f);
            vWriteGroups(f, std::to_string(n));
            trace(*this, "End 2$\\ %d", unsigned(m_));
        } else if (key == "K\\") {
            trace(*this, "%s %d", key, unsigned(m_));
            K = number32(param);
            vWriteValue(JsonForm::strPthDataGM_MDPF, std::to_string(K - 1), "d");
        } else if (key == "1K\\") {
            trace(*this, "%s %d", key, unsigned(m_));
            c = number32(param);
            vWriteValue(JsonForm::strPthDataGM_MAP, param, "d");
            vWriteValue(JsonForm::strPthDataGM_MSKEXINPMIN, std::to_string(c + 1 - K), "d");
            if (c != 0) vWriteDG(K);
        } else if (key == "V\\") {
            trace(*this, "%s %d", key, unsigned(m_));
            c -= number32(param);
            if (c < 0) {
                vV7Log((boost::format("%d is < 0!") % c).str(), 4);
            } else {
                vWriteValue(JsonForm::strPthDataGM_MAP, std::to_string(c), "d");
                if (c != 0) vWriteDG(K);
            }
        } else if (key == "2R\\" || key == "3R\\") {
            param.insert(0, "P");
        }
        vWriteGroups(key, param);
    }
}

// Every field group of the key's template, each with the same field text.
void VexoraV7::vWriteGroups(const std::string& key, const std::string& param) {
    MailBox& mb = stMailBox;
    const std::string tmpl = strTemplate(key);
    std::string::const_iterator from = tmpl.cbegin();
    std::string group;
    while (bNextFieldGroup(tmpl, from, group)) {
        trace(*this, "%s %d", key, unsigned(mb.u8M_));
        mb.strParam = param;
        bWriteFieldGroup(group, true);
    }
}

// "DG" = K + 1 through the template of "K\", written whole.
void VexoraV7::vWriteDG(long K) {
    std::string tmpl = strTemplate("K\\");
    for (const char* marker : {"T@", "@T"}) {
        for (std::size_t at = tmpl.find(marker); at != std::string::npos; at = tmpl.find(marker)) tmpl.erase(at, 2);
    }
    stMailBox.strParam = std::to_string(K + 1);
    bWriteFieldGroup(tmpl, false);
}

void VexoraV7::vChannelLimits(std::size_t range, long c) {
    MailBox& mb = stMailBox;
    const unsigned k = mb.u8M;
    trace(*this, "Get BEMA %d", k);
    if (range >= mb.vecRangeNames.size()) {
        vV7Log((boost::format("vDecodeM: range of M_:%d M:%d not in the range list, no limits") % unsigned(mb.u8M_) % k)
                   .str(),
               3);
        return;
    }
    const std::string name = textOf(mb.vecRangeNames[range]);
    vV7Log("BENL:" + name, 1);
    const auto decimals = static_cast<unsigned>(std::clamp(c, 0L, kMaxDecimals));

    std::string maxText = range < mb.vecRangeMax.size() ? textOf(mb.vecRangeMax[range]) : std::string();
    if (maxText.empty()) maxText = "65000";
    const double max = boost::lexical_cast<double>(maxText);
    formatLimit(maxText, name, decimals);
    vWriteValue(JsonForm::strPthDataGM_MMAX, maxText, "s");

    trace(*this, "Get BEMI %d", k);
    std::string minText = range < mb.vecRangeMin.size() ? textOf(mb.vecRangeMin[range]) : std::string();
    if (minText.empty()) minText = "-65000";
    const double min = boost::lexical_cast<double>(minText);
    formatLimit(minText, name, decimals);
    vWriteValue(JsonForm::strPthDataGM_MMIN, minText, "s");

    trace(*this, "Write INP-Max/Min %d", k);
    const double span = min < 0 ? max - min : max + min;
    std::string low = boost::lexical_cast<std::string>(-span);
    formatLimit(low, name, decimals);
    std::string high = boost::lexical_cast<std::string>(span);
    formatLimit(high, name, decimals);
    vWriteValue(JsonForm::strPthDagaGM_MSKBAINPMIN, low, "s");
    vWriteValue(JsonForm::strPthDagaGM_MKWNPINPMIN, low, "s");
    vWriteValue(JsonForm::strPthDagaGM_MSKBAINPMAX, high, "s");
    vWriteValue(JsonForm::strPthDagaGM_MKWNPINPMAX, high, "s");
}

void VexoraV7::vFinaliseM() {
    MailBox& mb = stMailBox;
    vV7Log("vFinaliseM", 1);
    if (!mb.bNewData) return vV7Log("vFinalise - no new data", 1);
    const std::uint8_t m_ = mb.u8M_;
    if (m_ >= kConnectors) return vV7Log("vFinaliseM: no connector to close", 1);
    const unsigned g = mb.u16Gidx;
    const Json::Value* aver = pjMaster((boost::format("$.DATA.G[%d].M_[%d].AVER") % g % unsigned(m_)).str());
    std::string version = "V5";
    if (aver == nullptr || aver->isNull()) {
        vV7Log((boost::format("vFinaliseM: No AVER of M_:%d!") % unsigned(m_)).str(), 3);
    } else if (!aver->isString()) {
        return vV7Log((boost::format("vFinaliseM: AVER of M_ is not a string!:%d,") % unsigned(m_)).str(), 4);
    } else {
        version = aver->asString();
    }
    const unsigned count = version.size() > 1 && version[1] < '7' ? 4 : 10;
    const unsigned m = mb.u8M;
    if (m < count) {
        const Json::Value act = jActOf(JsonForm::strPthDataGM_MACT, m_, m);
        if (act.isNull() || bTrue(act)) {
            const std::string path = path3(JsonForm::strPthDataGM_M, g, m_, m);
            vDelNode(path, 0);
            const std::uint16_t del = static_cast<std::uint16_t>(mb.u16DelCount - 1);
            if (mb.u16Count < del) mb.u16Count = del;
            vSetNode(path, DEVICENODE_M, false, false);
            Disp::vDeactivate(mb.ptgResult, mb.u16Count, static_cast<std::uint8_t>(g), m_, static_cast<std::uint8_t>(m));
        }
    }
    Json::Value total(Json::UInt(m < count ? m + 1 : count));
    JsonForm::vInstrSetVal(mb.ptgResult, mb.u16Count++, (boost::format(JsonForm::strPthDataGM_MCT) % g % unsigned(m_)).str(),
                           total, 0, false);
    for (unsigned i = count - 1; i > m && i < count; --i) {
        if (jActOf(JsonForm::strPthDataGM_MACT, m_, i).isNull()) continue;
        vDelNode(path3(JsonForm::strPthDataGM_M, g, m_, i), 0);
        Disp::vDelete(mb.ptgResult, mb.u16DelCount, static_cast<std::uint8_t>(g), m_, static_cast<std::uint8_t>(i), 0);
    }
}

}  // namespace Fieldlink
}  // namespace ZELMARK
