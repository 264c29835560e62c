// The export template language: parameters, the measure id substitution,
// the fixed text between the instruction blocks and the PATH instruction.

#include "TemplateParser.h"

#include "JV_Database.h"
#include "Singleton.h"

namespace TALVERON {
namespace HighLevelCommunication {

TemplateParser::TemplateParser() : database(Singleton<JV_Database>::getInstance()) {}

TemplateParser::~TemplateParser() {
    sigProgress.disconnect_all_slots();
    sigResult.disconnect_all_slots();
    Singleton<JV_Database>::releaseInstance();
}

void TemplateParser::setMasterJSON(JSON::JSONObject* master) { masterJSON = master; }

void TemplateParser::setParameterValue(std::string name, boost::any value) { parameterMap[name] = value; }

boost::any TemplateParser::getParameterValue(std::string name) { return parameterMap.find(name); }

void TemplateParser::generateExport(std::string& /*templateText*/) {}

void TemplateParser::instructionReplace(std::string /*instruction*/) {}

void TemplateParser::instructionPath(std::string /*path*/) {}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
