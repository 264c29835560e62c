#pragma once
// The interpreter of the export template language. It substitutes the
// measure id, copies the fixed text and evaluates the instructions between
// "[%" and "%]" (PATH into the master JSON, EXPORTDATA header and table from
// the measurement database), handing every piece of text, in template order,
// to the listeners of sigResult. It writes no file itself. One object serves
// one export on the export thread. Declarations are grouped by the file that
// implements them.

#include "JSONObject.h"

#include <boost/any.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TALVERON {
namespace HighLevelCommunication {

class JV_Database;

class TemplateParser {
public:
    // The placeholder of the measure id and the parameter that holds it.
    static constexpr const char* kMeasureIdName = "%MEASUREID%";
    // The only format that yields columns and rows.
    static constexpr const char* kFormatQuandrel = "QUANDREL";
    // Rows read from the database at a time.
    static constexpr long long kRowBlock = 100;
    // The progress a table climbs towards and never passes.
    static constexpr unsigned kTableProgressEnd = 50;

    // ---- TemplateParser.cpp: parameters and the template language
    // Takes a reference on the database facade (made if none exists).
    TemplateParser();
    // Gives the facade reference back and disconnects every slot.
    ~TemplateParser();
    TemplateParser(const TemplateParser&) = delete;
    TemplateParser& operator=(const TemplateParser&) = delete;

    // The document stays the caller's.
    void setMasterJSON(JSON::JSONObject* master);
    // Replaces an earlier value of that name.
    void setParameterValue(std::string name, boost::any value);
    // The map position of the name (the end position when absent).
    boost::any getParameterValue(std::string name);
    // Runs the whole template; the argument is left holding the template
    // after the measure id substitution. Throws ExceptionLog
    // "TemplateParser::generateExport() failed".
    void generateExport(std::string& templateText);
    // One instruction (the text between the markers): PATH or EXPORTDATA,
    // anything else yields nothing.
    void instructionReplace(std::string instruction);
    // Emits the first node the path matches as separated text.
    void instructionPath(std::string path);

    // ---- TemplateParserData.cpp: the EXPORTDATA header and table
    // "kind,measure id,format": MEASUREHEADER or MEASURETABLE.
    void instructionExportData(std::string arguments);
    // The header line: date, time and one column per channel.
    void instructionExportDataHeader(std::string& measureId, std::string& format);
    // The marker line with the group count, then every stored row.
    void instructionExportDataTable(std::string& measureId, std::string& format);
    // The lines of one stored row, one emission per measured-value object.
    void writeMeasureRow(std::string& row, std::vector<std::string>& adrList, std::string& format);

    // Progress: the value, always 0, always the empty text.
    boost::signals2::signal<void(unsigned int, unsigned int, std::string)> sigProgress;
    // One piece of output text per emission, in output order (UTF-8).
    boost::signals2::signal<void(std::string&)> sigResult;

private:
    // ---- TemplateParser.cpp
    // The measure id text to substitute: a decimal integer or, without the
    // parameter, the empty text; anything else throws.
    std::string strMeasureIdText() const;
    // The node text of instructionPath, with its separators replaced.
    static std::string strPathText(const Json::Value& node);
    // True when the path reads inside a subtree an export may show.
    static bool isExportPath(const std::string& path);
    // Every node the path matches, read under the document's lock.
    void queryMaster(std::string path, std::vector<Json::Value>& hits) const;
    void emitResult(std::string text);
    // Emits a buffer the caller keeps and reuses.
    void emitBuffer(std::string& text);
    void emitProgress();

    // ---- TemplateParserData.cpp
    // The channel group count of the table's marker line.
    static unsigned uGroupCount(const std::vector<std::string>& adrList);
    // The table's marker line: group count and the group of every column.
    static std::string strTableMarker(const std::vector<std::string>& adrList);
    // Strict signed 64-bit decimal; throws for anything else.
    static long long i64MeasureId(const std::string& measureId);
    // The path of a member of the run's entry in "$.MEM.MTAB".
    static std::string strRunPath(long long measureId, const char* member);
    // One line of a measured-value object: time and the channel fields.
    static void appendRowLine(const Json::Value& element, Json::ArrayIndex step,
                              const std::vector<std::string>& adrList, std::string& line);

    std::map<std::string, boost::any> parameterMap;  // by name; only "%MEASUREID%" is read
    JSON::JSONObject* masterJSON = nullptr;          // not owned
    JV_Database* database = nullptr;                 // counted facade reference
    std::uint32_t progressCount = 0;                 // reset by every generateExport
    std::string rowBuffer;                           // a stored row inside "[" and "]"
    std::string lineBuffer;                          // the lines of one measured-value object
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
