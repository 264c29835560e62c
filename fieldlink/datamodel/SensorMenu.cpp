#include "SensorMenu.h"

#include "JsonText.h"
#include "Logger.h"

#include <json/value.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace ZELMARK {
namespace Fieldlink {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }

// The run of decimal digits at p (none gives 0). False when it exceeds max.
bool readDecimal(const char* p, std::uint32_t max, std::uint32_t& out) {
    std::uint64_t v = 0;
    for (; isDigit(*p); ++p) {
        v = v * 10 + static_cast<std::uint64_t>(*p - '0');
        if (v > max) return false;
    }
    out = static_cast<std::uint32_t>(v);
    return true;
}

bool isKCode(std::uint16_t code) { return (code >> 8) == 'K' && (code & 0xFF) >= '0' && (code & 0xFF) <= '3'; }

// The "|" fields that follow the kind letter of a value description.
std::vector<std::string> valueFields(const std::string& part) {
    std::vector<std::string> fields;
    const std::size_t bar = part.find('|', 1);
    if (bar == std::string::npos) return fields;
    std::size_t start = bar + 1;
    for (;;) {
        const std::size_t next = part.find('|', start);
        fields.push_back(part.substr(start, next == std::string::npos ? std::string::npos : next - start));
        if (next == std::string::npos) break;
        start = next + 1;
    }
    return fields;
}

// A limit field: one leading character, then the number.
bool readLimit(const std::vector<std::string>& fields, std::size_t i, std::int32_t& out) {
    out = 0;
    if (i >= fields.size() || fields[i].size() < 2) return true;
    std::string number = fields[i].substr(1);
    bool overflow = false;
    out = SensorMenu::sdwStrToSDWORD(&number[0], &overflow);
    return !overflow;
}

}  // namespace

SensorMenu::SensorMenu()
    : stKonfig{}, stRecord{}, stElement{}, strParse{}, ubStatus(0), strValueText{}, ubLastLine(0), ubConnector(0),
      ubMValue(0) {
    for (SensorKonfig& line : stKonfig) line.ubValueRecord = kRecordNone;
    vClearElements();
}

// ---- Queries ----

const SensorMenu::SensorKonfig* SensorMenu::pstSensorGetSensorkonfig(std::uint8_t i) const {
    return i < kLines ? &stKonfig[i] : nullptr;
}

const SensorMenu::LineParameter* SensorMenu::pstSensorGetLineParameter() const { return stElement; }

const SensorMenu::FuehlerParameter* SensorMenu::pstSensorGetFuehlerParameter(std::uint8_t i) const {
    if (i >= kLines) return &stRecord[kRecordNone];
    return &stRecord[ubGetSensorParameterIndex(stKonfig[i].uwParameterCode)];
}

const SensorMenu::FuehlerParameter* SensorMenu::pstSensorGetValueRecord(std::uint8_t i) const {
    if (i >= kLines || stKonfig[i].ubValueRecord >= kRecords) return &stRecord[kRecordNone];
    return &stRecord[stKonfig[i].ubValueRecord];
}

std::uint8_t SensorMenu::ubGetSensorParameterIndex(std::uint16_t code) const {
    for (std::uint8_t i = 0; i < kRecordNone; ++i) {
        if (stRecord[i].uwCode == code) return i;
    }
    return kRecordNone;
}

void SensorMenu::vGetInpTab(std::uint8_t i, std::string& out) const {
    if (i >= kLines) return;
    const SensorKonfig& line = stKonfig[i];
    const std::uint8_t last = std::min<std::uint8_t>(line.ubLastChoice, kChoices - 1);
    for (std::uint8_t c = 0; c <= last; ++c) {
        if (c > 0) out += ',';
        // Written as a JSON string, so quotes and backslashes of the instrument's text stay inside it.
        out += TALVERON::JSON::toText(Json::Value(line.strChoice[c]));
    }
}

// ---- Steps ----

void SensorMenu::vSensorStartMenue(std::uint8_t connector) {
    ubConnector = connector;
    ubMValue = 0;
    for (SensorKonfig& line : stKonfig) {
        line.strText[0] = '\0';
        line.uwParameterCode = 0;
        line.ubChoiceWidth = 0;
        for (std::string& choice : line.strChoice) choice.clear();
    }
    for (FuehlerParameter& record : stRecord) record.uwCode = 0;
    ubLastLine = 0;
    ubStatus = 0;
}

void SensorMenu::vSensorDecodeSkStr(const std::uint8_t* reply) {
    if (reply == nullptr || ubStatus > 252 || reply[0] == 0) return;
    const char* text = reinterpret_cast<const char*>(reply);
    if (text[0] == 'M') {
        std::uint32_t value = 0;
        if (!readDecimal(text + 1, 0xFF, value)) return vError();
        ubMValue = static_cast<std::uint8_t>(value);
        return;
    }
    if (text[0] != 'i') return;
    if (!isDigit(text[1]) || !isDigit(text[2])) return vError();
    const std::uint8_t n = static_cast<std::uint8_t>((text[1] - '0') * 10 + (text[2] - '0'));
    if (n >= kLines) return vError();

    ubLastLine = n;
    const char* body = text[3] == '\0' ? text + 3 : text + 4;
    if (strnlen(body, kLineTextMax) >= kLineTextMax) vError();
    uwStrCopy(stKonfig[n].strText, body, kLineTextMax);
    for (std::uint8_t i = n; i < kLines; ++i) {
        stKonfig[i].uwConnector = ubConnector;
        stKonfig[i].ubMValue = ubMValue;
    }
}

void SensorMenu::vSensorDecodeParameter(const std::uint8_t* reply) {
    const char* text = reinterpret_cast<const char*>(reply);
    const std::size_t length = text == nullptr ? 0 : strnlen(text, kLineTextMax);
    if (length == 0 || length >= kLineTextMax) return vError();
    uwStrCopy(strParse, text, kLineTextMax);

    bool changed = false;
    bool tooLong = false;
    bool malformed = false;
    char* cursor = strParse;
    for (std::uint8_t k = 0; k < kRecords && *cursor != '\0'; ++k) {
        char* token = pubStrToTok(cursor, ';');
        const std::size_t tokenLength = std::strlen(token);
        FuehlerParameter& record = stRecord[k];
        char* value = nullptr;
        bool bang = false;
        if (isLower(token[0])) {
            record.uwCode = static_cast<std::uint8_t>(token[0]);
            bang = tokenLength > 2 && token[2] == '!';
            value = token + std::min<std::size_t>(tokenLength, bang ? 3 : 2);
        } else {
            record.uwCode = uwSensorConfigStrToCode(token);
            bang = tokenLength > 3 && token[3] == '!';
            value = token + std::min<std::size_t>(tokenLength, bang ? 4 : 3);
            if (char* bar = std::strchr(value, '|')) {
                *bar = '\0';
                std::uint32_t extra = 0;
                if (bar[1] != '\0') {
                    if (readDecimal(bar + 1, 0xFF, extra)) {
                        record.ubExtra = static_cast<std::uint8_t>(extra);
                    } else {
                        malformed = true;
                    }
                }
            }
        }
        if (std::strlen(value) >= kValueTextMax) tooLong = true;
        if (bang || std::strcmp(record.strText, value) != 0) changed = true;
        uwStrCopy(record.strText, value, kValueTextMax);
        record.ubPoint = ubStrGetPoint(record.strText);
        // The number is read from a copy: the stored text stays as the instrument
        // sent it, so an unchanged line with decimal commas compares equal next time.
        char number[kValueTextMax + 1];
        uwStrCopy(number, record.strText, kValueTextMax);
        bool overflow = false;
        record.sdwValue = sdwStrToSDWORD(number, &overflow);
        if (overflow) malformed = true;
    }
    // A changed record starts a new build pass even when a value was too long
    // (it is stored cut); a line that could not be read is an error either way.
    if (malformed) {
        vError();
    } else if (changed) {
        ubStatus = 1;
    } else if (tooLong) {
        vError();
    }
}

std::uint8_t SensorMenu::ubSensorMenue(std::uint8_t line) {
    switch (ubStatus) {
    case 0:
        vSMLog("Start", 1);
        ubStatus = 3;
        break;
    case 3:
        ubStatus = 1;
        break;
    case 1:
        ubStatus = 2;
        break;
    case 2:
        ubStatus = 4;
        vSensorConfigInterpret(1, 0);
        break;
    case 4:
        vSensorConfigInterpret(2, line);
        if (ubStatus == 4 && line == ubLastLine) {
            vSMLog("Last Line -> IDLE!", 1);
            ubStatus = 5;
        }
        break;
    case 5:
        vSensorConfigInterpret(2, line);
        break;
    default:
        vSMLog("Wrong State!", 4);
        ubStatus = 0;
        break;
    }
    return ubStatus;
}

void SensorMenu::vSensorConfigInterpret(std::uint8_t pass, std::uint8_t line) {
    if (line >= kLines || (pass != 1 && pass != 2)) return;
    strParse[0] = '\0';
    char* cursor = strParse;
    bool continuing = false;
    const std::uint8_t last = pass == 1 ? kLines - 1 : line;
    for (std::uint8_t i = line; i <= last; ++i) {
        if (!bInterpretLine(pass, i, cursor, continuing)) return;
    }
    // More continuation tokens than lines are left.
    if (continuing && *cursor != '\0') vError();
}

void SensorMenu::vSMLog(std::string text, int severity) const {
    if (!TALVERON::Logger::Instance().isLog(severity)) return;  // no text built for a line not written
    TALVERON::Logger::Instance().Log("SensorMenu - M_:" + std::to_string(ubConnector) +
                                         " - Status: " + std::to_string(ubStatus) + " - " + text,
                                     severity);
}

// One line of a pass. A "K0" to "K3" token in the build pass hands the tokens
// after it to the following lines, one each (`continuing`).
bool SensorMenu::bInterpretLine(std::uint8_t pass, std::uint8_t line, char*& cursor, bool& continuing) {
    SensorKonfig& konfig = stKonfig[line];
    vClearElements();
    if (pass == 1) {
        konfig.uwParameterCode = 0;
        konfig.bCodeFlag = 0;
    }
    std::uint8_t k = 0;
    bool lineEnds = false;
    if (continuing && *cursor != '\0') {
        char* token = pubStrToTok(cursor, ';');
        if (token[0] == '#') {
            uwStrCopy(konfig.strText, token, kLineTextMax);
            // The highest line index written, so that a new build pass does not count the same lines again.
            ubLastLine = std::max(ubLastLine, line);
        }
        return bInterpretToken(pass, line, token, k, lineEnds);
    }
    continuing = false;
    if (std::strlen(konfig.strText) >= kLineTextMax) {
        vError();
        return false;
    }
    uwStrCopy(strParse, konfig.strText, kLineTextMax);
    cursor = strParse;
    while (*cursor != '\0' && !lineEnds) {
        char* token = pubStrToTok(cursor, ';');
        if (!bInterpretToken(pass, line, token, k, lineEnds)) return false;
    }
    continuing = lineEnds && pass == 1;
    return true;
}

// One token of a line; `k` is the next element. False after an error (status 253).
bool SensorMenu::bInterpretToken(std::uint8_t pass, std::uint8_t line, char* token, std::uint8_t& k,
                                 bool& lineEnds) {
    SensorKonfig& konfig = stKonfig[line];
    if (k >= kElements) {
        vError();
        return false;
    }
    LineParameter& element = stElement[k];
    if (token[0] == '_') {
        const char* p = token + 1;
        if (*p == '>') {
            element.ubAlign = 2;
            ++p;
        } else if (*p == '^') {
            element.ubAlign = 1;
            ++p;
        }
        std::uint32_t column = 0;
        if (!readDecimal(p, 0xFFFF / 3, column)) {
            vError();
            return false;
        }
        element.uwPos = static_cast<std::uint16_t>(3 * column);
        return true;
    }
    ++k;
    switch (token[0]) {
    case '#': {
        const std::uint16_t code = uwSensorConfigStrToCode(token + 1);
        element.uwCode = code;
        konfig.uwParameterCode = code;
        if (isKCode(code)) {
            lineEnds = true;
            return bSetElementText(element, std::strlen(token) > 4 ? token + 4 : "");
        }
        return true;
    }
    case '!': {
        if (pass != 2) return true;
        const char* p = token + 1;
        element.ubSize = 1;
        if (*p >= '2' && *p <= '9') element.ubSize = static_cast<std::uint8_t>(*p++);
        if (*p == '$') return bSetElementText(element, p + 1);
        if (*p == '@') {
            element.uwCode = uwSensorConfigStrToCode(p + 1);
            element.ubFlags |= 1;
            konfig.bCodeFlag = 1;
        } else {
            element.uwCode = uwSensorConfigStrToCode(p);
            element.ubFlags &= static_cast<std::uint8_t>(~1u);
            konfig.bPlainCodeFlag = 1;
        }
        return true;
    }
    case '?':
        konfig.ubValuePos = static_cast<std::uint8_t>(k - 1);
        if (!isLower(token[1])) {
            const std::uint16_t code = uwSensorConfigStrToCode(token + 1);
            konfig.uwParameterCode = code;
            element.uwCode = code;
            element.ubFlags |= 2;
            konfig.bCodeFlag = 1;
            return true;
        }
        konfig.uwParameterCode = static_cast<std::uint8_t>(token[1]);
        return bInterpretValue(pass, line, token, element);
    default:
        return true;
    }
}

// A "?" token with a parameter letter: the kind and its fields, and in the
// value pass the current value as the element's text.
bool SensorMenu::bInterpretValue(std::uint8_t pass, std::uint8_t line, const char* token, LineParameter& element) {
    SensorKonfig& konfig = stKonfig[line];
    const std::uint8_t index = ubGetSensorParameterIndex(konfig.uwParameterCode);
    konfig.ubValueRecord = index;
    FuehlerParameter& record = stRecord[index];

    std::string part = std::strlen(token) > 3 ? std::string(token + 3) : std::string();
    part = part.substr(0, part.find('\\'));
    konfig.chKind = part.empty() ? '\0' : part[0];
    const std::vector<std::string> fields = valueFields(part);

    switch (konfig.chKind) {
    case 'T': {
        if (pass == 1) {
            const std::size_t count = std::min<std::size_t>(fields.size(), kChoices);
            std::size_t longest = 0;
            for (std::size_t c = 0; c < kChoices; ++c) {
                konfig.strChoice[c] = c < count ? fields[c] : std::string();
                longest = std::max(longest, konfig.strChoice[c].size());
            }
            konfig.ubChoiceWidth = static_cast<std::uint8_t>(std::min<std::size_t>(longest + 1, 0xFF));
            konfig.ubLastChoice = static_cast<std::uint8_t>(count > 0 ? count - 1 : 0);
            std::string& lastChoice = konfig.strChoice[konfig.ubLastChoice];
            if (lastChoice.size() > 5 && lastChoice[5] == '!') lastChoice.replace(5, 10, 10, ' ');
        } else if (record.sdwValue >= 0 && record.sdwValue <= konfig.ubLastChoice) {
            element.uwLen = static_cast<std::uint16_t>(3 * (konfig.ubChoiceWidth > 0 ? konfig.ubChoiceWidth - 1 : 0));
            return bSetElementText(element, konfig.strChoice[record.sdwValue].c_str());
        }
        return true;
    }
    case 'C':
    case 'Z':
    case 'N': {
        if (pass == 1) {
            if (fields.empty() || fields[0].size() < 3 || !isDigit(fields[0][0]) || !isDigit(fields[0][2]) ||
                !readLimit(fields, 1, konfig.sdwMin) || !readLimit(fields, 2, konfig.sdwMax)) {
                vError();
                return false;
            }
            konfig.ubWidth = static_cast<std::uint8_t>(fields[0][0] - '0');
            konfig.ubDecimals = static_cast<std::uint8_t>(fields[0][2] - '0');
        }
        if (konfig.chKind == 'C') {
            const std::uint8_t m = static_cast<std::uint8_t>(record.sdwValue & 0xFF);
            for (std::uint8_t i = line; i < kLines; ++i) {
                stKonfig[i].uwConnector = ubConnector;
                stKonfig[i].ubMValue = m;
            }
            ubMValue = m;
            record.sdwScaled = record.sdwValue;
            strValueText[0] = static_cast<char>('0' + static_cast<std::uint8_t>(record.sdwValue));
            strValueText[1] = '\0';
        } else if (!bFormatNumber(line, record)) {
            return false;
        }
        element.uwLen = static_cast<std::uint16_t>(3 * (konfig.ubWidth + 1));
        return pass != 2 || bSetElementText(element, strValueText);
    }
    case 'A':
        if (pass == 1) {
            if (fields.empty() || fields[0].empty() || !isDigit(fields[0][0])) {
                vError();
                return false;
            }
            konfig.ubTextWidth = static_cast<std::uint8_t>(fields[0][0] - '0');
        }
        element.uwLen = static_cast<std::uint16_t>(3 * konfig.ubTextWidth);
        return pass != 2 || bSetElementText(element, record.strText);
    case 'Y': {
        if (pass == 1) {
            static const char* const words[3][2] = {{"V", "-"}, {"YES", "NO"}, {"ON", "OFF"}};
            if (fields.empty() || fields[0].empty() || fields[0][0] < '0' || fields[0][0] > '2') {
                vError();
                return false;
            }
            konfig.ubYesNoStyle = static_cast<std::uint8_t>(fields[0][0] - '0');
            uwStrCopy(konfig.strTrue, words[konfig.ubYesNoStyle][0], 3);
            uwStrCopy(konfig.strFalse, words[konfig.ubYesNoStyle][1], 3);
        }
        const char* word = record.sdwValue == 1 ? konfig.strTrue : konfig.strFalse;
        uwStrCopy(strValueText, word, 3);
        element.uwLen = static_cast<std::uint16_t>(3 * std::strlen(strValueText));
        return pass != 2 || bSetElementText(element, strValueText);
    }
    default:
        return true;  // an unknown kind shows nothing
    }
}

bool SensorMenu::bSetElementText(LineParameter& element, const char* text) {
    if (std::strlen(text) > kElementTextMax) {
        vError();
        return false;
    }
    uwStrCopy(element.strText, text, kElementTextMax);
    return true;
}

// The value text of a "Z" or "N" line: sign, then the digits with the line's decimals.
bool SensorMenu::bFormatNumber(std::uint8_t line, FuehlerParameter& record) {
    const SensorKonfig& konfig = stKonfig[line];
    std::int64_t value = record.sdwValue;
    const int shift = konfig.ubDecimals - record.ubPoint;
    if (shift >= 1 && shift <= 9) {
        for (int i = 0; i < shift; ++i) value *= 10;
        if (value > INT32_MAX || value < INT32_MIN) {
            vError();
            return false;
        }
    } else if (shift <= -1 && shift >= -9) {
        // More decimals than the line shows: cut the extra ones, as the
        // instrument's number form does, instead of showing 10^n times the value.
        for (int i = 0; i > shift; --i) value /= 10;
    }
    record.sdwScaled = static_cast<std::int32_t>(value);

    strValueText[0] = value < 0 ? '-' : ' ';
    char* number = strValueText + 1;
    ubStrUDWORD(static_cast<std::uint32_t>(value < 0 ? -value : value), number, 10);
    vStrSetPoint(number, static_cast<std::uint8_t>(std::strlen(number)), konfig.ubDecimals);
    ubStrNumToVex(number, konfig.ubWidth, konfig.ubDecimals);
    vStrSetPoint(number, static_cast<std::uint8_t>(std::strlen(number)), konfig.ubDecimals);
    vStrClearLeadingZero(number);
    return true;
}

void SensorMenu::vClearElements() {
    for (LineParameter& element : stElement) {
        element.uwPos = 0;
        element.uwLen = 0;
        element.ubAlign = 0;
        element.ubSize = 1;
        element.uwCode = 0;
        element.strText[0] = '\0';
        element.ubFlags &= static_cast<std::uint8_t>(~3u);
    }
}

void SensorMenu::vError() { ubStatus = kStatusError; }

// ---- Text and number helpers ----

std::uint16_t SensorMenu::uwSensorConfigStrToCode(const char* p) {
    const std::uint8_t first = static_cast<std::uint8_t>(p[0]);
    if (first == 0) return 0;
    return static_cast<std::uint16_t>(first * 256 + static_cast<std::uint8_t>(p[1]));
}

void SensorMenu::vSensorMConfigCodeToStr(std::uint16_t code, char* out) {
    const char high = static_cast<char>(code >> 8);
    out[0] = high == '\0' ? ' ' : high;
    out[1] = static_cast<char>(code & 0xFF);
    out[2] = '\0';
}

std::uint16_t SensorMenu::uwStrCopy(char* dst, const char* src, std::uint16_t max) {
    std::uint16_t n = 0;
    while (n < max && src[n] != '\0') {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = '\0';
    return n;
}

char* SensorMenu::pubStrToTok(char*& cursor, char delim) {
    char* token = cursor;
    char* end = delim == '\0' ? nullptr : std::strchr(cursor, delim);
    if (end != nullptr) {
        *end = '\0';
        cursor = end + 1;
    } else {
        cursor += std::strlen(cursor);
    }
    return token;
}

std::uint8_t SensorMenu::ubStrUDWORD(std::uint32_t v, char* out, std::uint8_t base) {
    if (base < 8 || base > 16) return 0;
    char reversed[32];
    std::uint8_t n = 0;
    do {
        reversed[n++] = ubDigits[v % base];
        v /= base;
    } while (v != 0);
    for (std::uint8_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    out[n] = '\0';
    return n;
}

std::uint8_t SensorMenu::ubStrSDWORD(std::int32_t v, char* out, std::uint8_t base) {
    if (base < 8 || base > 16) return 0;
    if (v >= 0) return ubStrUDWORD(static_cast<std::uint32_t>(v), out, base);
    out[0] = '-';
    return static_cast<std::uint8_t>(1 + ubStrUDWORD(0u - static_cast<std::uint32_t>(v), out + 1, base));
}

void SensorMenu::vStrReplaceChar(char* s, char a, char b) {
    for (; *s != '\0'; ++s) {
        if (*s == a) *s = b;
    }
}

std::int32_t SensorMenu::sdwStrToSDWORD(char* s, bool* overflow) {
    vStrReplaceChar(s, ',', '.');
    const char* p = s;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    } else if (*p == '+' || *p == ' ') {
        ++p;
    }
    bool pointSeen = false;
    if (*p == '.') {
        pointSeen = true;
        ++p;
    }
    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    std::uint64_t v = 0;
    bool over = false;
    for (; *p != '\0'; ++p) {
        if (isDigit(*p)) {
            v = v * 10 + static_cast<std::uint64_t>(*p - '0');
            if (v > limit) {
                v = limit;
                over = true;
            }
        } else if (*p == '.' && !pointSeen && p > s && isDigit(p[-1]) && isDigit(p[1])) {
            pointSeen = true;
        } else {
            break;
        }
    }
    if (overflow != nullptr) *overflow = over;
    return negative ? static_cast<std::int32_t>(0 - static_cast<std::int64_t>(v)) : static_cast<std::int32_t>(v);
}

void SensorMenu::vStrClearPreChar(char* s, char c) {
    if (c == '\0') return;
    std::size_t n = 0;
    while (s[n] == c) ++n;
    if (n > 0) std::memmove(s, s + n, std::strlen(s + n) + 1);
}

void SensorMenu::vStrClearLeadingZero(char* s) {
    std::size_t n = 0;
    while (s[n] == '0') ++n;
    if (n >= 2) std::memmove(s, s + n - 1, std::strlen(s + n - 1) + 1);
}

void SensorMenu::vStrClearPostChar(char* s, char c) {
    if (c == '\0') return;
    std::size_t n = std::strlen(s);
    while (n > 0 && s[n - 1] == c) s[--n] = '\0';
}

std::uint8_t SensorMenu::ubStrExpand(char* s, std::uint8_t len, std::uint8_t pos) {
    if (len > pos || pos == 0xFF) return len;
    const std::size_t fill = static_cast<std::size_t>(pos) + 1 - len;
    std::memmove(s + fill, s, len);
    std::memset(s, '0', fill);
    s[pos + 1] = '\0';
    return static_cast<std::uint8_t>(pos + 1);
}

std::uint8_t SensorMenu::ubStrSetLeadingZero(char* s, std::uint8_t w) {
    if (*s == '-') ++s;
    const std::size_t length = std::strlen(s);
    if (length >= w) return 0;
    const std::size_t gap = w - length;
    if (gap <= 8) {
        std::memmove(s + gap, s, length + 1);
        std::memset(s, '0', gap);
    }
    return 1;
}

void SensorMenu::vStrSetPoint(char* s, std::uint8_t len, std::uint8_t d) {
    if (*s == '-') {
        ++s;
        if (len > 0) --len;
    }
    len = static_cast<std::uint8_t>(std::min<std::size_t>(len, std::strlen(s)));
    if (d == 0) return;  // no decimals, no point
    if (len <= d) len = ubStrExpand(s, len, d);
    std::memmove(s + len - d + 1, s + len - d, static_cast<std::size_t>(d) + 1);
    s[len - d] = '.';
}

void SensorMenu::vStrClrPoint(char* s) {
    char* sep = std::strpbrk(s, ",.");
    if (sep != nullptr) std::memmove(sep, sep + 1, std::strlen(sep + 1) + 1);
}

std::uint8_t SensorMenu::ubStrGetPoint(const char* s) {
    const char* sep = std::strpbrk(s, ",.");
    if (sep == nullptr) return 0;
    return static_cast<std::uint8_t>(std::min<std::size_t>(std::strlen(sep + 1), 0xFF));
}

std::uint8_t SensorMenu::ubStrNumToVex(char* s, std::uint8_t w, std::uint8_t d) {
    std::size_t n = std::strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\r')) s[--n] = '\0';
    vStrClearPreChar(s, ' ');
    char* digits = *s == '-' ? s + 1 : s;

    std::size_t places = 0;
    if (char* sep = std::strpbrk(digits, ",.")) {
        places = std::strlen(sep + 1);
        std::memmove(sep, sep + 1, places + 1);
    }
    n = std::strlen(digits);
    if (places > d) {
        n -= places - d;
        digits[n] = '\0';
    } else {
        std::memset(digits + n, '0', d - places);
        n += d - places;
        digits[n] = '\0';
    }
    const long integerPart = static_cast<long>(n) - d;
    if (n > w || integerPart > static_cast<long>(w) - d) return 0;
    if (n == w) return 1;
    return ubStrSetLeadingZero(s, w);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
