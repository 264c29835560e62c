// The reply template interpreter. A template joins field groups "T@...@T",
// paths "P@...@P" with "%d" indices, conversion specs "|>...<|" (the last
// character selects the conversion) and path extensions "|~...~|" filled
// with the parameter text. Every value becomes one "SET" entry of the
// result telegram; the master JSON is only read.

#include "VexoraV7.h"

#include "ExceptionLog.h"
#include "JsonForm.h"
#include "JsonPath.h"
#include "Logger.h"

#include <boost/format.hpp>
#include <boost/regex.hpp>
#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace ZELMARK {
namespace Fieldlink {

namespace {

// Compiled once, on first use.
const boost::regex& groupExpr() {
    static const boost::regex re("(T@.*?@T)");
    return re;
}
const boost::regex& quotedExpr() {
    static const boost::regex re("(\".*?\")");
    return re;
}
// What an extension may bring into a path and a format.
const boost::regex& extensionTextExpr() {
    static const boost::regex re("[A-Za-z0-9_]+");
    return re;
}

// An extension text that could change the path or the format.
class ExtensionRefused : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The inside of a marked span: without its first two and last two characters.
std::string inner(const std::string& span) { return span.size() >= 4 ? span.substr(2, span.size() - 4) : std::string(); }

char charAt(const std::string& text, std::size_t i) { return i < text.size() ? text[i] : '\0'; }

std::uint32_t digitAt(const std::string& text, std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<int>(charAt(text, i)) - '0');
}

// A number by the rules of std::stol on a 32-bit machine: invalid text and
// values outside 32 bits fail.
long long parse32(const std::string& text) {
    const long value = std::stol(text);
    if (value < INT_MIN || value > INT_MAX) throw std::out_of_range("stol");
    return value;
}

// std::strtol as on a 32-bit machine: beyond 32 bits it gives the nearest limit.
long strtol32(const std::string& text) {
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value;
}

bool bIntegral(const Json::Value& v) { return v.type() == Json::intValue || v.type() == Json::uintValue; }

// JSON equality, with signed and unsigned integers of the same value equal
// (jsoncpp tells them apart; in the JSON text they are one number).
bool bSameJson(const Json::Value& a, const Json::Value& b) {
    if (!bIntegral(a) || !bIntegral(b) || a.type() == b.type()) return a == b;
    const Json::Value& signedOne = a.type() == Json::intValue ? a : b;
    const Json::Value& unsignedOne = a.type() == Json::intValue ? b : a;
    return signedOne.asLargestInt() >= 0 &&
           static_cast<Json::LargestUInt>(signedOne.asLargestInt()) == unsignedOne.asLargestUInt();
}

// Every span from `open` to the first `close` after it (two characters
// each) replaced by `with(span)`, the text between copied: what
// boost::regex_replace over "(open.*?close)" gives, '.' taking any byte.
template <class With>
std::string replaceSpans(const std::string& text, const char* open, const char* close, With with) {
    std::size_t from = 0;
    std::size_t a = text.find(open, 0, 2);
    if (a == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (; a != std::string::npos; a = text.find(open, from, 2)) {
        const std::size_t b = text.find(close, a + 2, 2);
        if (b == std::string::npos) break;
        out.append(text, from, a - from);
        out += with(text.substr(a, b + 2 - a));
        from = b + 2;
    }
    out.append(text, from, std::string::npos);
    return out;
}

void appendDecimal(std::string& out, unsigned value) {
    char digits[12];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    out.append(p, end);
}

// A path format filled by Boost.Format, which prints or throws as it does.
std::string boostFill(const char* begin, const char* end, const unsigned* index, unsigned count) {
    boost::format path(std::string(begin, end));
    for (unsigned k = 0; k < count; ++k) path % index[k];
    return path.str();
}

// A path format with its "%d" placeholders filled by the first `count`
// indices. Exactly `count` plain "%d" are filled here as Boost.Format
// prints unsigned numbers; anything else goes to Boost.Format.
std::string fillIndices(const char* begin, const char* end, const unsigned* index, unsigned count) {
    std::string out;
    out.reserve(static_cast<std::size_t>(end - begin) + 3 * count);
    unsigned used = 0;
    const char* from = begin;
    for (const char* pct; (pct = std::find(from, end, '%')) != end; from = pct + 2) {
        if (pct + 1 == end || pct[1] != 'd' || used == count) return boostFill(begin, end, index, count);
        out.append(from, pct);
        appendDecimal(out, index[used++]);
    }
    if (used != count) return boostFill(begin, end, index, count);
    out.append(from, end);
    return out;
}

}  // namespace

bool VexoraV7::bNextFieldGroup(const std::string& tmpl, std::string::const_iterator& from, std::string& group) {
    boost::smatch found;
    if (!boost::regex_search(from, tmpl.cend(), found, groupExpr())) return false;
    group = inner(found[1].str());
    from = found[0].second;
    return true;
}

bool VexoraV7::bWriteFieldGroup(std::string group, bool withExtension) {
    if (withExtension) {
        try {
            group = replaceSpans(group, "|~", "~|", [this](const std::string& span) { return strExtension(span); });
        } catch (const ExtensionRefused& e) {
            vV7Log(std::string("Decode Error: ") + e.what(), 4);
            return false;
        }
    }
    vWriteGroup(group);
    return true;
}

// A split group is written straight from its parts; any other goes the
// way of the text (spec spans replaced, then vMakeJsonValue).
void VexoraV7::vWriteGroup(const std::string& group) { vWriteGroup(group, cacheTemplates.get(group)); }

void VexoraV7::vWriteGroup(const std::string& group, const TemplateCache::Group& split) {
    MailBox& mb = stMailBox;
    const unsigned fed = mb.u8M != 0xff ? 3 : mb.u8M_ != 0xff ? 2 : 1;
    if (!split.bSplit || split.u8Indices != fed) {
        std::string text =
            replaceSpans(group, "|>", "<|", [this](const std::string& span) { return strParameter(span); });
        vMakeJsonValue(text);
        return;
    }
    if (split.bHasSpec) mb.strConv = split.strConv;
    const unsigned index[3] = {mb.u16Gidx, mb.u8M_, mb.u8M};
    TemplateCache::vFill(split, index, strPathBuf);
    vWriteAt(strPathBuf);
}

void VexoraV7::vWriteValue(const std::string& path, const std::string& param, const std::string& conv) {
    stMailBox.strParam = param;
    stMailBox.strConv = conv;
    std::string group = "P@" + path + "@P";
    vMakeJsonValue(group);
}

std::string VexoraV7::strParameter(const std::string& spec) {
    MailBox& mb = stMailBox;
    if (spec.size() >= 4) {
        mb.strConv.assign(spec, 2, spec.size() - 4);
    } else {
        mb.strConv.clear();
    }
    return charAt(mb.strConv, 1) == 'T' ? std::to_string(mb.u16ListIdx) : std::string();
}

std::string VexoraV7::strExtension(const std::string& span) {
    const std::string& text = stMailBox.strParam;
    if (!boost::regex_match(text, extensionTextExpr())) {
        throw ExtensionRefused("extension text [" + text + "] refused");
    }
    return (boost::format(inner(span)) % text).str();
}

void VexoraV7::vMakeJsonValue(std::string& group) {
    MailBox& mb = stMailBox;
    if (group.empty()) return;
    if (group.size() < 4) throw std::invalid_argument("vMakeJsonValue: no path in [" + group + "]");
    const unsigned index[3] = {mb.u16Gidx, mb.u8M_, mb.u8M};
    const unsigned fed = mb.u8M != 0xff ? 3 : mb.u8M_ != 0xff ? 2 : 1;
    group = fillIndices(group.data() + 2, group.data() + group.size() - 2, index, fed);
    vWriteAt(group);
}

void VexoraV7::vWriteAt(const std::string& path) {
    MailBox& mb = stMailBox;
    if (TALVERON::Logger::Instance().isLog(1)) {
        vV7Log("vMakeJsonValue M: [" + path + "] - Param:[" + mb.strParam + "]", 1);
    }

    // The conversion only reads the master, so the node stays as it is.
    const Json::Value* old = mb.bChangedOnly ? pjMaster(path) : nullptr;
    Json::Value jNew = jConvertOrNull();
    if (mb.bChangedOnly && bSameJson(jNew, old != nullptr ? *old : Json::Value::nullSingleton())) return;
    if (mb.pSetList != nullptr) {
        mb.pSetList->vWrite(mb.u16Count, path, std::move(jNew), 0);
    } else {
        JsonForm::vInstrSetVal(mb.ptgResult->getRootValue(), mb.u16Count, path, std::move(jNew), 0, false);
    }
    mb.bNewData = true;
    ++mb.u16Count;
}

// The first node of a path in the master JSON; null when none or the path is malformed.
const Json::Value* VexoraV7::pjMaster(const std::string& path) const {
    std::vector<const Json::Value*> hits;
    if (ptMaster == nullptr || !TALVERON::JSON::JsonPath::Parse(ptMaster->getRootValue(), path, &hits, nullptr)) {
        return nullptr;
    }
    return hits.empty() ? nullptr : hits.front();
}

Json::Value VexoraV7::jConvertOrNull() {
    try {
        return jConvert();
    } catch (const std::exception& e) {
        TALVERON::ExceptionLog dropped(e, "vMakeJsonValue failed", __FILE__, __LINE__);
        return Json::Value();
    }
}

Json::Value VexoraV7::jConvert() {
    MailBox& mb = stMailBox;
    std::string& field = mb.strParam;
    const char letter = mb.strConv.empty() ? '\0' : mb.strConv.back();
    switch (letter) {
        case 's': return Json::Value(field);
        case 'd':
        case 'u': {
            if (field == "-") return Json::Value();
            if (field.empty()) return Json::Value(Json::Int64(0));
            const long long n = parse32(field);
            return Json::Value(Json::Int64(letter == 'u' && n < 0 ? -n : n));
        }
        case 'f':
            if (field == "-") return Json::Value();
            JsonForm::fAsString(field, mb.strConv);
            return Json::Value(field);
        case 'b':
            if (field.size() >= 2) return Json::Value(true);
            return Json::Value(field.size() == 1 && field != "-" && field != "0");
        case 'j': return mb.jValue;
        case 'B': return jCompareB();
        case 'V': return jLockModeV();
        case 'C': return jComputeC();
        default: return Json::Value();
    }
}

// Comparison with one digit: "=aB", "<aB", ">aB", ">a<bB".
Json::Value VexoraV7::jCompareB() {
    const std::string& spec = stMailBox.strConv;
    const std::uint32_t n = static_cast<std::uint32_t>(strtol32(stMailBox.strParam));
    const std::uint32_t a = digitAt(spec, 1);
    switch (charAt(spec, 0)) {
        case '=': return Json::Value(n == a);
        case '<': return Json::Value(n < a);
        case '>': return Json::Value(n > a && (charAt(spec, 2) != '<' || n < digitAt(spec, 3)));
        default:
            vV7Log("B-Wrong lockmode code!", 4);
            return Json::Value(false);
    }
}

// Lock mode: 1 when the condition holds, else 2.
Json::Value VexoraV7::jLockModeV() {
    const std::string& spec = stMailBox.strConv;
    const unsigned n = boost::lexical_cast<unsigned int>(stMailBox.strParam);
    const auto holds = [&](char op, std::uint32_t digit) {
        return (op == '=' && n == digit) || (op == '>' && n > digit);
    };
    bool result = false;
    switch (charAt(spec, 0)) {
        case '=':
        case '>': result = holds(charAt(spec, 0), digitAt(spec, 1)); break;
        case '&': result = holds(charAt(spec, 1), digitAt(spec, 2)) || holds(charAt(spec, 3), digitAt(spec, 4)); break;
        default:
            vV7Log("V-Wrong lockmode code!", 4);
            return Json::Value(2u);
    }
    return Json::Value(result ? 1u : 2u);
}

// The field times a stored number of thousandths, as a text with three decimals.
Json::Value VexoraV7::jComputeC() {
    const std::string& spec = stMailBox.strConv;
    const long k = strtol32(stMailBox.strParam);
    if (charAt(spec, 0) != '*') {
        vV7Log("C-Wrong calcmode!", 4);
        return Json::Value(0);
    }
    boost::smatch quoted;
    if (!boost::regex_search(spec, quoted, quotedExpr())) return Json::Value();
    const std::string path = quoted[1].str();  // with its quotes
    const Json::Value* stored =
        pjMaster((boost::format(path.substr(1, path.size() - 2)) % unsigned(stMailBox.u16Gidx)).str());
    if (stored == nullptr) return Json::Value();
    std::string text = stored->asString();
    JsonForm::bStrNumFormat(text, 3);
    JsonForm::vDelChar(text, '.');
    const std::uint32_t product = static_cast<std::uint32_t>(k) * static_cast<std::uint32_t>(std::stoi(text));
    std::string digits = std::to_string(product);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    digits.insert(digits.size() - 3, 1, '.');
    return Json::Value(digits);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
