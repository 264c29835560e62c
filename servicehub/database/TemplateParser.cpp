// The export template language: parameters, the measure id substitution,
// the fixed text between the instruction blocks and the PATH instruction.

#include "TemplateParser.h"

#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "JV_Database.h"
#include "JsonPath.h"
#include "JsonText.h"
#include "Logger.h"
#include "Singleton.h"

#include <boost/throw_exception.hpp>

#include <algorithm>
#include <mutex>
#include <utility>

namespace TALVERON {
namespace HighLevelCommunication {

namespace {

const char* const kOpenMarker = "[%";
const char* const kCloseMarker = "%]";
const std::string kPathWord = "PATH";
const std::string kExportDataWord = "EXPORTDATA";

// The subtrees of the master JSON a PATH may read: the stored runs and the
// export's own settings, and the box's version. Settings, clients and users
// stay out of export files.
const std::vector<std::vector<std::string>> kExportSubtrees = {{"MEM"}, {"EXP"}, {"SERV", "INFO"}};

// Keeps the measurement database open for the export's reads while it runs;
// reset on every way out, a thread interruption included.
class OutsideReader {
public:
    explicit OutsideReader(JV_Database& facade) : database(facade) { database.setDatabaseOpenMeasureExternNeeded(true); }
    ~OutsideReader() { database.setDatabaseOpenMeasureExternNeeded(false); }
    OutsideReader(const OutsideReader&) = delete;
    OutsideReader& operator=(const OutsideReader&) = delete;

private:
    JV_Database& database;
};

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, at)) {
        out.append(text, at, hit - at).append(to);
        at = hit + from.size();
    }
    out.append(text, at, std::string::npos);
    text.swap(out);
}

bool startsAndEnds(const std::string& text, const std::string& word) {
    return text.size() > word.size() && text.compare(0, word.size(), word) == 0 && text.back() == ')';
}

// The argument of "WORD(...)": the rest after the word without its first
// and last character; a one-character rest fails as out of range.
std::string strArgument(const std::string& instruction, const std::string& word) {
    std::string argument = instruction.substr(word.size());
    argument.erase(0, 1);
    argument.erase(argument.size() - 1);
    return argument;
}

}  // namespace

TemplateParser::TemplateParser() : database(Singleton<JV_Database>::getInstance()) {}

TemplateParser::~TemplateParser() {
    sigProgress.disconnect_all_slots();
    sigResult.disconnect_all_slots();
    Singleton<JV_Database>::releaseInstance();
}

void TemplateParser::setMasterJSON(JSON::JSONObject* master) { masterJSON = master; }

void TemplateParser::setParameterValue(std::string name, boost::any value) { parameterMap[name] = std::move(value); }

boost::any TemplateParser::getParameterValue(std::string name) { return parameterMap.find(name); }

// The id goes into the template as the decimal text of an integer and
// nothing else, so a request cannot add instructions or change a path.
std::string TemplateParser::strMeasureIdText() const {
    const auto found = parameterMap.find(kMeasureIdName);
    if (found == parameterMap.end()) return std::string();
    const std::string& text = boost::any_cast<const std::string&>(found->second);
    return std::to_string(i64MeasureId(text));
}

void TemplateParser::generateExport(std::string& templateText) {
    try {
        progressCount = 0;
        OutsideReader reader(*database);
        replaceAll(templateText, kMeasureIdName, strMeasureIdText());

        std::size_t start = 0;
        std::size_t open = templateText.find(kOpenMarker);
        for (;;) {
            emitResult(templateText.substr(start, open == std::string::npos ? std::string::npos : open - start));
            if (open == std::string::npos) break;
            // From the opening marker itself: "[%]" opens and closes.
            const std::size_t close = templateText.find(kCloseMarker, open);
            if (close == std::string::npos) break;
            const std::size_t end = close + 2;
            std::string instruction = templateText.substr(open, end - open);
            instruction.erase(0, 2);
            instruction.erase(instruction.size() - 2);
            instructionReplace(instruction);
            start = end;
            open = templateText.find(kOpenMarker, start);
        }
    } catch (std::exception& e) {
        boost::throw_exception(ExceptionLog(e, "TemplateParser::generateExport() failed", __FILE__, __LINE__));
    }
}

void TemplateParser::instructionReplace(std::string instruction) {
    try {
        if (startsAndEnds(instruction, kPathWord)) {
            instructionPath(strArgument(instruction, kPathWord));
        } else if (startsAndEnds(instruction, kExportDataWord)) {
            instructionExportData(strArgument(instruction, kExportDataWord));
        }
    } catch (std::exception& e) {
        boost::throw_exception(ExceptionLog(e, "TemplateParser::instructionReplace() failed", __FILE__, __LINE__));
    }
}

// Only the query and the text are guarded: a failing listener (the export
// file) is not turned into "Invalid Instruction".
void TemplateParser::instructionPath(std::string path) {
    std::string text;
    bool found = false;
    try {
        if (!isExportPath(path)) throw ErrorInfoException("PATH outside the export's subtrees: " + path);
        std::vector<Json::Value> hits;
        queryMaster(path, hits);
        found = !hits.empty();
        if (found) text = strPathText(hits.front());
    } catch (std::exception& e) {
        emitResult("Invalid Instruction: " + path);
        return;
    }
    if (!found) {
        emitResult("Empty Instruction: " + path);
        return;
    }
    emitResult(std::move(text));
    ++progressCount;
    emitProgress();
}

// Texts and nulls (channel names, units): the texts in quotes, a null an
// empty field, also where several follow each other or stand alone.
std::string TemplateParser::strPathText(const Json::Value& node) {
    if (node.isNull()) return std::string();
    if (node.isArray() && !node.empty() &&
        std::all_of(node.begin(), node.end(), [](const Json::Value& v) { return v.isString() || v.isNull(); })) {
        std::string fields;
        for (Json::ArrayIndex i = 0; i < node.size(); ++i) {
            if (i > 0) fields += ';';
            if (node[i].isString()) fields += JSON::toText(node[i], JSON::TextMode::FastWriter);
        }
        replaceAll(fields, "\n", "");
        return fields;
    }
    std::string text = JSON::toText(node, JSON::TextMode::FastWriter);
    replaceAll(text, "\n", "");
    if (!text.empty() && text.front() == '[') text.erase(0, 1);
    if (!text.empty() && text.back() == ']') text.pop_back();
    static const std::pair<const char*, const char*> kSeparators[] = {
        {"\",\"", "\";\""}, {"\",null,\"", "\";;\""}, {"\",null", "\";"},
        {"null,\"", ";\""}, {",null", ";"},           {"null,", ";"}};
    for (const auto& s : kSeparators) replaceAll(text, s.first, s.second);
    return text;
}

// Malformed paths throw here; a path that does not begin inside one of the
// allowed subtrees (the root itself, "[*]", "$.INI", ...) is refused.
bool TemplateParser::isExportPath(const std::string& path) {
    const JSON::PathSteps steps = JSON::JsonPath::compile(path);
    for (const auto& subtree : kExportSubtrees) {
        bool inside = steps.size() >= subtree.size();
        for (std::size_t i = 0; inside && i < subtree.size(); ++i)
            inside = steps[i].kind == JSON::PathStep::Member && steps[i].strKey == subtree[i];
        if (inside) return true;
    }
    return false;
}

void TemplateParser::queryMaster(std::string path, std::vector<Json::Value>& hits) const {
    if (masterJSON == nullptr) throw ErrorInfoException("No master JSON (TemplateParser)");
    std::lock_guard<std::mutex> lock(masterJSON->getMutex());
    masterJSON->getValue(path, hits, nullptr);
}

void TemplateParser::emitResult(std::string text) { sigResult(text); }

void TemplateParser::emitBuffer(std::string& text) { sigResult(text); }

void TemplateParser::emitProgress() { sigProgress(progressCount, 0, std::string()); }

}  // namespace HighLevelCommunication
}  // namespace TALVERON
