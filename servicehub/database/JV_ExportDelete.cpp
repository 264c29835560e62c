// Deletion of stored exports.

#include "JV_Export.h"

namespace TALVERON {
namespace HighLevelCommunication {

void JV_Export::deleteExportMeasure(type_pClientRequestResponse&, Telegram&) {}

void JV_Export::getExportPathFilefromMeasureExportID(JSON::JSONObject&, unsigned int, std::string&, std::string&,
                                                     unsigned int&) {}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
