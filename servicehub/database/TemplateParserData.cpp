// The EXPORTDATA instruction: the header line with one column per channel
// and the table of a run's stored rows, read through the database facade
// in blocks.

#include "TemplateParser.h"

#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "JV_Database.h"
#include "JsonText.h"
#include "Logger.h"

#include <boost/throw_exception.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace TALVERON {
namespace HighLevelCommunication {

namespace {

const char* const kHeaderKind = "MEASUREHEADER";
const char* const kTableKind = "MEASURETABLE";
constexpr std::size_t kLineReserve = 10140;

std::vector<std::string> splitFields(const std::string& text, char separator) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (std::size_t hit = text.find(separator); hit != std::string::npos; hit = text.find(separator, at)) {
        fields.push_back(text.substr(at, hit - at));
        at = hit + 1;
    }
    fields.push_back(text.substr(at));
    return fields;
}

// The shortest decimal text that reads back as the same double.
std::string strReal(double value) {
    char text[32];
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

// A stored value as the export writes it: a text unchanged, a number in
// its decimal form, anything else as compact JSON.
std::string strValue(const Json::Value& value) {
    if (value.isString()) return value.asString();
    if (value.isInt64()) return std::to_string(value.asInt64());
    if (value.isUInt64()) return std::to_string(value.asUInt64());
    if (value.isDouble()) return strReal(value.asDouble());
    return JSON::toText(value);
}

// A text the merge would misread, holding ';' or beginning with a double
// quote that opens no complete quoted field, in CSV quotes ("" a quote).
std::string strCsvText(const std::string& text) {
    bool needed = text.find(';') != std::string::npos;
    if (!needed && !text.empty() && text.front() == '"') {
        bool closed = false;
        for (std::size_t k = 1; k < text.size(); ++k) {
            if (text[k] != '"') continue;
            if (k + 1 < text.size() && text[k + 1] == '"') {
                ++k;
            } else {
                closed = k + 1 == text.size();
                break;
            }
        }
        needed = !closed;
    }
    if (!needed) return text;
    std::string quoted(1, '"');
    for (char c : text) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    quoted += '"';
    return quoted;
}

// The channel group of an address: the number from its second character
// on, divided by 10.
long groupOf(const std::string& adr) {
    return adr.empty() ? 0 : std::strtol(adr.c_str() + 1, nullptr, 10) / 10;
}

// The decimal comma: the first "." of a value that is not a quoted text.
void decimalComma(std::string& value) {
    if (!value.empty() && value.front() == '"') return;
    const std::size_t dot = value.find('.');
    if (dot != std::string::npos) value[dot] = ',';
}

// A channel without a name or unit (null) leaves that part empty.
std::string strColumnName(const Json::Value& adr, const Json::Value& dim, Json::ArrayIndex i) {
    std::string name = adr[i].isNull() ? std::string() : strValue(adr[i]);
    for (char& c : name) c = c == '_' ? '.' : c;
    const std::string unit = i < dim.size() && !dim[i].isNull() ? strValue(dim[i]) : std::string();
    return "\"" + name + " " + unit + "\";";
}

}  // namespace

void TemplateParser::instructionExportData(std::string arguments) {
    try {
        std::vector<std::string> fields = splitFields(arguments, ',');
        fields.resize(std::max<std::size_t>(fields.size(), 3));  // missing fields read as empty
        if (fields[0] == kHeaderKind) {
            instructionExportDataHeader(fields[1], fields[2]);
        } else if (fields[0] == kTableKind) {
            instructionExportDataTable(fields[1], fields[2]);
        }
    } catch (std::exception& e) {
        boost::throw_exception(ExceptionLog(e, "TemplateParser::instructionExportData() failed", __FILE__, __LINE__));
    }
}

void TemplateParser::instructionExportDataHeader(std::string& measureId, std::string& format) {
    try {
        std::string text;
        if (format == kFormatQuandrel) {
            const long long id = i64MeasureId(measureId);
            std::vector<Json::Value> adr;
            std::vector<Json::Value> dim;
            queryMaster(strRunPath(id, "ADR"), adr);
            queryMaster(strRunPath(id, "DIM"), dim);
            text = "\"DATE:\";\"TIME:\";";
            if (adr.empty() || dim.empty() || adr.size() != dim.size()) {
                text = "Invalid Dimension ADR vs. DIM";
            } else {
                for (Json::ArrayIndex i = 0; adr.front().isArray() && i < adr.front().size(); ++i)
                    text += strColumnName(adr.front(), dim.front(), i);
            }
        }
        if (!text.empty() && text.back() == ';') text.pop_back();
        emitResult(std::move(text));
        ++progressCount;
        emitProgress();
    } catch (std::exception& e) {
        boost::throw_exception(
            ExceptionLog(e, "TemplateParser::instructionExportDataHeader() failed", __FILE__, __LINE__));
    }
}

void TemplateParser::instructionExportDataTable(std::string& measureId, std::string& format) {
    try {
        const long long id = i64MeasureId(measureId);
        std::vector<Json::Value> adr;
        queryMaster(strRunPath(id, "ADR"), adr);
        std::vector<std::string> adrList;
        if (!adr.empty() && adr.front().isArray()) {
            for (const Json::Value& a : adr.front()) adrList.push_back(strValue(a));
        }
        const long long count = database->getMeasureRowCount(id);
        const long long start = database->getMeasureRowStartPosition(id);
        emitResult(strTableMarker(adrList));

        // Progress climbs from where it stands towards the end mark; the
        // difference wraps when it already stands above it, so every row then
        // reports the end mark.
        const std::uint32_t c0 = progressCount;
        const double step = static_cast<double>(static_cast<std::uint32_t>(kTableProgressEnd - c0)) /
                            static_cast<double>(count);
        long long last = 0;
        if (__builtin_add_overflow(start, count, &last)) last = INT64_MAX;
        long long done = 0;
        std::vector<std::string> rows;
        for (long long position = start; position <= last;) {
            rows.clear();
            database->getMeasureTelegrams(id, position, rows, kRowBlock);
            for (std::string& row : rows) {
                writeMeasureRow(row, adrList, format);
                ++done;
                const double p = static_cast<double>(c0) + static_cast<double>(done) * step;
                progressCount = p > kTableProgressEnd ? kTableProgressEnd : static_cast<std::uint32_t>(p);
                emitProgress();
            }
            if (__builtin_add_overflow(position, kRowBlock, &position)) break;
        }
    } catch (std::exception& e) {
        boost::throw_exception(
            ExceptionLog(e, "TemplateParser::instructionExportDataTable() failed", __FILE__, __LINE__));
    }
}

void TemplateParser::writeMeasureRow(std::string& row, std::vector<std::string>& adrList, std::string& format) {
    try {
        rowBuffer.assign(1, '[').append(row).push_back(']');
        Json::Value elements;
        if (!JSON::parse(rowBuffer, elements) || !elements.isArray()) {
            Logger::Instance().Log("TemplateParser::writeMeasureRow: a stored row is no JSON text, left out", 3);
            return;
        }
        if (format != kFormatQuandrel) return;
        if (adrList.empty()) throw ErrorInfoException("Invalid ADRs (writeMeasureRow)");
        for (const Json::Value& element : elements) {
            lineBuffer.clear();
            if (lineBuffer.capacity() < kLineReserve) lineBuffer.reserve(kLineReserve);
            const Json::Value& times = element["DU"];
            for (Json::ArrayIndex j = 0; times.isArray() && j < times.size(); ++j)
                appendRowLine(element, j, adrList, lineBuffer);
            emitBuffer(lineBuffer);
        }
    } catch (std::exception& e) {
        boost::throw_exception(ExceptionLog(e, "TemplateParser::writeMeasureRow() failed", __FILE__, __LINE__));
    }
}

// time;column;values: column is the first channel with a value, and every
// channel from there to the last one with a value has its own field, empty
// where it has none, so no value moves into another channel's column.
void TemplateParser::appendRowLine(const Json::Value& element, Json::ArrayIndex step,
                                   const std::vector<std::string>& adrList, std::string& line) {
    line += std::to_string(element["DU"][step].asInt64());
    line += ';';
    bool first = true;
    std::size_t gaps = 0;
    for (std::size_t k = 0; k < adrList.size(); ++k) {
        const Json::Value& channel = element[adrList[k]];
        const bool has = channel.isArray() && step < channel.size() && !channel[step].isNull();
        if (!has) {
            gaps += first ? 0 : 1;
            continue;
        }
        if (first) {
            line += std::to_string(k);
            first = false;
        } else {
            line.append(gaps, ';');
            gaps = 0;
        }
        line += ';';
        std::string value = strValue(channel[step]);
        if (channel[step].isString()) value = strCsvText(value);
        decimalComma(value);
        line += value;
    }
    if (!line.empty() && line.back() == ';' && first) line.pop_back();
    line += "\r\n";
}

// The groups (address number / 10, one per instrument) that the channels
// name, each counted once: every group delivers its own measuring table.
// The merge waits for that many tables before it starts writing.
unsigned TemplateParser::uGroupCount(const std::vector<std::string>& adrList) {
    std::vector<long> groups;
    for (const std::string& adr : adrList) {
        const long group = groupOf(adr);
        if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
    }
    return static_cast<unsigned>(groups.size());
}

// "###" and the group count, then the group of every channel column: the
// rows of one group come in time order, whichever of its columns they
// begin at, which lets the merge write while it reads.
std::string TemplateParser::strTableMarker(const std::vector<std::string>& adrList) {
    std::string marker = "###" + std::to_string(uGroupCount(adrList));
    for (const std::string& adr : adrList) marker += ";" + std::to_string(groupOf(adr));
    return marker + "\r\n";
}

long long TemplateParser::i64MeasureId(const std::string& measureId) {
    const std::size_t digitsAt = (!measureId.empty() && (measureId[0] == '+' || measureId[0] == '-')) ? 1 : 0;
    bool digits = digitsAt < measureId.size();
    for (std::size_t i = digitsAt; digits && i < measureId.size(); ++i)
        digits = std::isdigit(static_cast<unsigned char>(measureId[i])) != 0;
    if (!digits) throw ErrorInfoException("Invalid measure id, no integer");
    errno = 0;
    const long long id = std::strtoll(measureId.c_str(), nullptr, 10);
    if (errno == ERANGE) throw ErrorInfoException("Invalid measure id, out of range");
    return id;
}

std::string TemplateParser::strRunPath(long long measureId, const char* member) {
    return "$.MEM.MTAB[?(@.ID == " + std::to_string(measureId) + ")]." + member;
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
