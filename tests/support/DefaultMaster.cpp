#include "DefaultMaster.h"

#include "JsonText.h"
#include "TempDir.h"

#include <stdexcept>

namespace vextest {

std::string defaultMasterPath() { return std::string(VEX_CONFIG_DIR) + "/master.json"; }

std::string defaultMasterText() { return readFile(defaultMasterPath()); }

Json::Value defaultMaster() {
    Json::Value root;
    std::string error;
    if (!TALVERON::JSON::parse(defaultMasterText(), root, &error)) {
        throw std::runtime_error(defaultMasterPath() + " does not parse: " + error);
    }
    return root;
}

}  // namespace vextest
