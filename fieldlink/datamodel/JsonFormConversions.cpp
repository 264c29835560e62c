// Conversions between the instruments' text forms and the web side's texts.
// All of them work on the text in place, hold no state and may run on any thread.

#include "ExceptionLog.h"
#include "JsonForm.h"
#include "Logger.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace ZELMARK {
namespace Fieldlink {

namespace {

const char* const kCommentFunctions[] = {"*J", "#J", "#N", "*P", "*T", "*R"};
const char* const kCommentFunctionKey = "2$*#";
const std::string kDegreeUtf8 = "\xC2\xB0";
const std::string kOSlashUtf8 = "\xC3\xB8";
const char kDegreeVexora = '\xF8';

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
}

// A width or precision of a format: digits only, else the number conversion's bad-cast error.
unsigned int formatNumber(const std::string& digits) {
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
        throw boost::bad_lexical_cast(typeid(std::string), typeid(unsigned int));
    }
    return boost::lexical_cast<unsigned int>(digits);
}

}  // namespace

bool JsonForm::bStrNumToVex(std::string& text, unsigned int digits, unsigned int decimals) {
    if (text.empty()) throw std::out_of_range("JsonForm::bStrNumToVex: empty text");
    while (!text.empty() && text.back() == ' ') text.pop_back();
    text.erase(0, text.find_first_not_of(' '));
    while (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) throw std::out_of_range("JsonForm::bStrNumToVex: text of blanks only");

    const bool negative = text[0] == '-';
    if (text[0] == '+') text.erase(0, 1);

    std::size_t sep = text.find('.');
    if (sep == std::string::npos) sep = text.find(',');
    std::size_t present = 0;
    if (sep != std::string::npos) {
        text.erase(sep, 1);
        present = text.size() - sep;
    }
    if (present > decimals) {
        text.erase(text.size() - (present - decimals));
    } else {
        text.append(decimals - present, '0');
    }

    const std::size_t sign = negative ? 1 : 0;
    const std::size_t n = text.size() - sign;
    if (n > digits) return false;
    text.insert(sign, digits - n, '0');
    return true;
}

bool JsonForm::bStrNumFormat(std::string& text, unsigned int decimals) {
    if (text == "-") return false;
    const std::size_t point = text.find('.');
    std::size_t count = point == std::string::npos ? 0 : text.size() - point - 1;
    if (decimals > 0 && point == std::string::npos) text += '.';
    if (count < decimals) text.append(decimals - count, '0');
    return true;
}

bool JsonForm::bStrNumFormat(std::string& text, unsigned int decimals, bool fixedPoint) {
    vComToPoint(text, true);
    if (!fixedPoint || text.find('.') != std::string::npos) return bStrNumFormat(text, decimals);
    if (decimals < text.size()) {
        text.insert(text.size() - decimals, 1, '.');
        return true;
    }
    // Too short for the point: the digits stand for a number below 1 (5 with
    // 2 decimals is 0.05), so leading zeros come in after the sign first.
    const std::size_t sign = (!text.empty() && text[0] == '-') ? 1 : 0;
    const std::size_t digitCount = text.size() - sign;
    if (digitCount == 0) return false;
    text.insert(sign, decimals + 1 - digitCount, '0');
    text.insert(text.size() - decimals, 1, '.');
    return true;
}

void JsonForm::vComToPoint(std::string& text, bool leadingZero) {
    const std::size_t comma = text.find(',');
    if (comma != std::string::npos) {
        text[comma] = '.';
        if (leadingZero && comma == 0) text.insert(0, 1, '0');
    } else if (leadingZero && !text.empty() && text[0] == '.') {
        text.insert(0, 1, '0');
    }
}

void JsonForm::fAsString(std::string& value, std::string format) {
    const std::string given = value;
    try {
        vComToPoint(value, false);
        if (format.empty() || (format.size() > 1 && format[1] == 'f')) return;
        const std::size_t point = format.find('.');
        if (point == std::string::npos) return;

        const unsigned int width = formatNumber(point == 0 ? std::string() : format.substr(point - 1, 1));
        const std::size_t f = format.find('f', point + 1);
        const unsigned int precision =
            formatNumber(format.substr(point + 1, f == std::string::npos ? std::string::npos : f - point - 1));

        if (!bStrNumToVex(value, width + precision, precision)) {
            // Cutting digits off would store a number the instrument never sent.
            throw std::out_of_range("JsonForm::fAsString: " + given + " does not fit " + format);
        }
        if (precision > 0) {
            const std::size_t sign = value[0] == '-' ? 1 : 0;
            value.insert(sign + width, 1, '.');
        }
    } catch (...) {
        value = given;
        throw;
    }
}

double JsonForm::fRound(std::string& value, std::string format) {
    try {
        double number = 0;
        int decimals = 0;
        try {
            number = std::stod(value);
            if (std::isnan(number)) return DBL_MAX;
            if (std::isinf(number)) throw std::out_of_range("JsonForm::fRound: " + value);
            if (!format.empty() && !(format.size() > 1 && format[1] == 'f')) {
                const std::size_t point = format.find('.');
                if (point != std::string::npos) {
                    const std::size_t f = format.find('f', point + 1);
                    decimals = std::stoi(
                        format.substr(point + 1, f == std::string::npos ? std::string::npos : f - point - 1));
                }
            } else {
                const std::size_t s = (!value.empty() && (value[0] == '-' || value[0] == '+')) ? 1 : 0;
                const std::size_t d = value.find('.', s);
                if (d != std::string::npos) {
                    decimals = static_cast<int>((value.size() - 1) - (d - s) + (d == s ? 1 : 0));
                }
            }
        } catch (const std::invalid_argument&) {
            return DBL_MAX;
        }
        const double scale = std::pow(10.0, decimals);
        const double scaled = number * scale;
        // Beyond the range of double the value has no more decimals to lose.
        if (!std::isfinite(scale) || !std::isfinite(scaled) || scale == 0.0) return number;
        return std::round(scaled) / scale;
    } catch (const std::exception& e) {
        VEX_THROW_LOG(e, "JsonForm::fRound() failed");
    }
}

void JsonForm::vClearPreChar(std::string& text, char c) {
    const std::size_t first = text.find_first_not_of(c);
    text.erase(0, first == std::string::npos ? text.size() : first);
}

void JsonForm::vDelChar(std::string& text, char c) { text.erase(std::remove(text.begin(), text.end(), c), text.end()); }

void JsonForm::vReplaceChar(std::string& text, char from, char to) { std::replace(text.begin(), text.end(), from, to); }

std::uint8_t JsonForm::u8CommentFunctionToIdx(std::string& key) {
    std::uint8_t index = 0;
    for (std::uint8_t i = 0; i < 6; ++i) {
        if (key == kCommentFunctions[i]) {
            index = i + 1;
            break;
        }
    }
    key = kCommentFunctionKey;
    return index;
}

void JsonForm::vIdxToCommentFunction(std::uint8_t index, std::string& text) {
    if (text.size() >= 2) {
        for (const char* prefix : kCommentFunctions) {
            if (text.compare(0, 2, prefix) == 0) {
                text.erase(0, 2);
                break;
            }
        }
    }
    if (index >= 1 && index <= 6) text.insert(0, kCommentFunctions[index - 1]);
    if (!text.empty() && text.back() == '!') text.pop_back();
}

void JsonForm::vReplaceNonVexoraChars(std::string& text) { replaceAll(text, kDegreeUtf8, std::string(1, kDegreeVexora)); }

void JsonForm::vToUtf8(std::string& text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    text.swap(out);
}

void JsonForm::vReplaceVexoraChars(std::string& text) {
    vToUtf8(text);
    replaceAll(text, kOSlashUtf8, kDegreeUtf8);
}

void JsonForm::vToAnsi(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0xC0) {
            out += text[i];
        } else if (i + 1 < text.size()) {
            const unsigned char next = static_cast<unsigned char>(text[++i]);
            out += static_cast<char>(((b << 6) | (next & 0x3F)) & 0xFF);
        }
        // A lead byte at the very end starts a character that never came: dropped.
    }
    text.swap(out);
}

bool JsonForm::bStrTimeDateToVex(std::string& text, char separator) {
    vDelChar(text, separator);
    if (separator == '.' && text.size() == 8) text.erase(4, 2);
    if (separator == ':') {
        const std::size_t point = text.find('.');
        if (point != std::string::npos) text.erase(point);
    }
    return true;
}

void JsonForm::vDelPathSeg(std::string& path) {
    const std::size_t point = path.find('.');
    path.erase(0, point == std::string::npos ? path.size() : point + 1);
}

void JsonForm::vGetCutPathSeg(std::string& path, std::string& segment) {
    const std::size_t point = path.find('.');
    if (point == std::string::npos) {
        segment = path;
        path.clear();
        return;
    }
    segment = path.substr(0, point);
    path.erase(0, point + 1);
}

void JsonForm::vFLog(std::string text, int severity) {
    if (!TALVERON::Logger::Instance().isLog(severity)) return;  // no text built for a line not written
    TALVERON::Logger::Instance().Log("JsonForm: " + text, severity);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
