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
#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace ZELMARK {
namespace Fieldlink {

namespace {

// The spans "open ... close" as the expression "open.*?close" finds them
// (leftmost first, up to the nearest close, any character between), each
// replaced by what `make` gives for it, the text between kept.
template <typename Make>
std::string replaceSpans(const std::string& text, const char* open, const char* close, Make make) {
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t begin = text.find(open, from);
        const std::size_t end = begin == std::string::npos ? begin : text.find(close, begin + 2);
        if (end == std::string::npos) break;
        out.append(text, from, begin - from);
        out += make(text.substr(begin, end + 2 - begin));
        from = end + 2;
    }
    if (from == 0) return text;
    out.append(text, from, std::string::npos);
    return out;
}

// What an extension may bring into a path and a format: [A-Za-z0-9_]+.
bool bExtensionText(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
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

}  // namespace

bool VexoraV7::bNextFieldGroup(const std::string& tmpl, std::string::const_iterator& from, std::string& group) {
    const std::size_t begin = tmpl.find("T@", static_cast<std::size_t>(from - tmpl.cbegin()));
    const std::size_t end = begin == std::string::npos ? begin : tmpl.find("@T", begin + 2);
    if (end == std::string::npos) return false;
    group = tmpl.substr(begin + 2, end - begin - 2);
    from = tmpl.cbegin() + static_cast<std::ptrdiff_t>(end + 2);
    return true;
}

bool VexoraV7::bWriteFieldGroup(std::string group, bool withExtension) {
    try {
        if (withExtension) {
            group = replaceSpans(group, "|~", "~|", [this](const std::string& span) { return strMakeExtension(span); });
        }
    } catch (const ExtensionRefused& e) {
        vV7Log(std::string("Decode Error: ") + e.what(), 4);
        return false;
    }
    group = replaceSpans(group, "|>", "<|", [this](const std::string& span) { return strMakeParameter(span); });
    vMakeJsonValue(group);
    return true;
}

void VexoraV7::vWriteValue(const std::string& path, const std::string& param, const std::string& conv) {
    stMailBox.strParam = param;
    stMailBox.strConv = conv;
    std::string group = "P@" + path + "@P";
    vMakeJsonValue(group);
}

std::string VexoraV7::strMakeParameter(const std::string& span) {
    MailBox& mb = stMailBox;
    mb.strConv = inner(span);
    return charAt(mb.strConv, 1) == 'T' ? std::to_string(mb.u16ListIdx) : std::string();
}

std::string VexoraV7::strMakeExtension(const std::string& span) {
    const std::string& text = stMailBox.strParam;
    if (!bExtensionText(text)) throw ExtensionRefused("extension text [" + text + "] refused");
    return (boost::format(inner(span)) % text).str();
}

void VexoraV7::vMakeJsonValue(std::string& group) {
    MailBox& mb = stMailBox;
    if (group.empty()) return;
    if (group.size() < 4) throw std::invalid_argument("vMakeJsonValue: no path in [" + group + "]");
    const unsigned g = mb.u16Gidx;
    if (mb.u8M != 0xff) {
        group = JsonForm::strFillIndices(inner(group), {g, unsigned(mb.u8M_), unsigned(mb.u8M)});
    } else if (mb.u8M_ != 0xff) {
        group = JsonForm::strFillIndices(inner(group), {g, unsigned(mb.u8M_)});
    } else {
        group = JsonForm::strFillIndices(inner(group), {g});
    }
    if (TALVERON::Logger::Instance().isLog(1)) {
        vV7Log("vMakeJsonValue M: [" + group + "] - Param:[" + mb.strParam + "]", 1);
    }

    Json::Value jOld;
    if (mb.bChangedOnly) {
        if (const Json::Value* old = pjMaster(group)) jOld = *old;
    }
    Json::Value jNew;
    try {
        jNew = jConvert();
    } catch (const std::exception& e) {
        TALVERON::ExceptionLog dropped(e, "vMakeJsonValue failed", __FILE__, __LINE__);
        jNew = Json::Value();
    }
    if (mb.bChangedOnly && bSameJson(jNew, jOld)) return;
    JsonForm::vInstrSetVal(mb.ptgResult, mb.u16Count, group, jNew, 0, false);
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
    // The path between the first two quotes.
    const std::size_t open = spec.find('"');
    const std::size_t close = open == std::string::npos ? open : spec.find('"', open + 1);
    if (close == std::string::npos) return Json::Value();
    const Json::Value* stored =
        pjMaster((boost::format(spec.substr(open + 1, close - open - 1)) % unsigned(stMailBox.u16Gidx)).str());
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
