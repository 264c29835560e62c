// The EXPORTDATA instruction: the header line and the table of stored rows.

#include "TemplateParser.h"

namespace TALVERON {
namespace HighLevelCommunication {

void TemplateParser::instructionExportData(std::string /*arguments*/) {}

void TemplateParser::instructionExportDataHeader(std::string& /*measureId*/, std::string& /*format*/) {}

void TemplateParser::instructionExportDataTable(std::string& /*measureId*/, std::string& /*format*/) {}

void TemplateParser::writeMeasureRow(std::string& /*row*/, std::vector<std::string>& /*adrList*/,
                                     std::string& /*format*/) {}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
