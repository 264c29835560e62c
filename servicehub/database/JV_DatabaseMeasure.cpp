#include "JV_DatabaseMeasure.h"

#include "ErrorInfoException.h"
#include "ExceptionLog.h"

namespace TALVERON {
namespace HighLevelCommunication {

JV_DatabaseMeasure::JV_DatabaseMeasure() : insertQueue("SyncQueue") { strConnectionName = "DatabaseMeasure"; }

JV_DatabaseMeasure::~JV_DatabaseMeasure() {
    try {
        close();
    } catch (std::exception& e) {
        ExceptionLog dropped(e, "JV_DatabaseMeasure::~JV_DatabaseMeasure() failed", __FILE__, __LINE__);
    }
}

void JV_DatabaseMeasure::vConfigError(const char* text) {
    strErrorText = text;
    throw ErrorInfoException(text);
}

std::string JV_DatabaseMeasure::strDestinationPath(std::uint32_t index, const std::string& file) {
    const Json::Value& destination = destinations[index];
    return destination["DEMO"].asString() + destination["UNC"].asString() + file;
}

void JV_DatabaseMeasure::setMasterJSON(JSON::JSONObject* master) {
    try {
        JV_DatabaseBase::setMasterJSON(master);
        const Json::Value& root = static_cast<const JSON::JSONObject*>(master)->getRootValue();
        destinations = root["MEM"]["DEST"];
        if (destinations.isNull()) vConfigError("No Destination available");
        const Json::Value& mem = root["INI"]["DTBS"]["MEM"];
        if (mem.isNull()) vConfigError("Initial Config Info not available");
        strDatabaseFile = strDestinationPath(mem["DATABASE"]["DEST"]["IDX"].asUInt(), mem["DATABASE"]["FILE"].asString());
        if (strDatabaseFile.empty()) vConfigError("Initial Databasefile Info not available");
        strMasterFile = strDestinationPath(mem["MASTER"]["DEST"]["IDX"].asUInt(), mem["MASTER"]["FILE"].asString());
        if (strMasterFile.empty()) vConfigError("Initial Databasefile Info not available");
        strTempFile = strDestinationPath(mem["TEMP"]["DEST"]["IDX"].asUInt(), mem["TEMP"]["FILE"].asString());
        if (strTempFile.empty()) vConfigError("Temp Databasefile Info not available");
        strDestination = destinations[mem["DATABASE"]["DEST"]["IDX"].asUInt()]["DEMO"].asString();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::setMasterJSON() failed");
    }
}

void JV_DatabaseMeasure::open() {
    try {
        if (isOpen()) return;
        bDatabaseOpenNeeded = true;
        JV_DatabaseBase::open();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::open() failed");
    }
}

void JV_DatabaseMeasure::close() {
    try {
        JV_DatabaseBase::close();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::close() failed");
    }
}

bool JV_DatabaseMeasure::isOpen() {
    try {
        return connectionManager.getConnection(strConnectionName)->isConnectionOpen();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::isOpen() failed");
    }
}

void JV_DatabaseMeasure::reOpen() {
    try {
        close();
        open();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::reOpen() failed");
    }
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
