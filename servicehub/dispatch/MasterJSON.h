#pragma once
// The request side's service over the master JSON document the host owns:
// instruction bodies are applied under the document's mutex; "$.INI"
// entries outside the saved list are refused (dropped and logged), and the
// INI paths a body changed are written back to the document's file (write
// to a temporary file, fsync, rename) with the log settings applied at once.

#include "JSONObject.h"

#include <json/value.h>

#include <mutex>
#include <string>
#include <vector>

namespace TALVERON {
namespace HighLevelCommunication {

class MasterJSON {
public:
    // `file` is where the INI section is saved; "" saves nothing.
    MasterJSON(JSON::JSONObject& document, std::string file);

    // Applies the "INST" SET/DEL entries of a telegram root. A body the
    // applier refuses changes nothing and is logged, not raised.
    void modifyMasterJSON(Json::Value& telegramRoot);

    JSON::JSONObject& getDocument() { return document; }

    // True for the INI paths that may change and are saved: the log level,
    // CONNECTION_GA, CONNECTION_TR, the measurement destination's index and
    // the "MSIZ" of a destination entry.
    static bool isSavedIniPath(const std::string& path);

private:
    void vSaveIni(const std::vector<std::string>& changedIniPaths);

    JSON::JSONObject& document;
    std::string strFile;
    std::mutex mtxFile;
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
