// Export templates, destination paths, size checks and the merge's memory guard.

#include "JV_Export.h"

namespace TALVERON {
namespace HighLevelCommunication {

void JV_Export::loadTemplate(JSON::JSONObject&, unsigned int) {}

bool JV_Export::isSizeAvailable(std::string, double, double) { return false; }

void JV_Export::generateExportPathFile(std::string, std::string, std::string, std::string&) {}

void JV_Export::MemCheck() {}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
