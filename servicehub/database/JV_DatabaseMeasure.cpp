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

std::string JV_DatabaseMeasure::strFilePath(const Json::Value& destinations, const Json::Value& file,
                                            const char* missingText) {
    const Json::Value& destination = destinations[file["DEST"]["IDX"].asUInt()];
    const std::string path = destination["DEMO"].asString() + destination["UNC"].asString() + file["FILE"].asString();
    if (path.empty()) vConfigError(missingText);
    return path;
}

void JV_DatabaseMeasure::setMasterJSON(JSON::JSONObject* master) {
    try {
        JV_DatabaseBase::setMasterJSON(master);
        const Json::Value& root = static_cast<const JSON::JSONObject*>(master)->getRootValue();
        const Json::Value& destinations = root["MEM"]["DEST"];
        if (destinations.isNull()) vConfigError("No Destination available");
        const Json::Value& mem = root["INI"]["DTBS"]["MEM"];
        if (mem.isNull()) vConfigError("Initial Config Info not available");
        strDatabaseFile = strFilePath(destinations, mem["DATABASE"], "Initial Databasefile Info not available");
        strMasterFile = strFilePath(destinations, mem["MASTER"], "Initial Databasefile Info not available");
        strTempFile = strFilePath(destinations, mem["TEMP"], "Temp Databasefile Info not available");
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

bool JV_DatabaseMeasure::checkStatus() { return false; }

void JV_DatabaseMeasure::telegramReceived(Connection*, type_pTelegram& telegram) {
    try {
        telegram->dump(0, "JV_DatabaseMeasure Telegram Received", DumpWords);
        type_pTelegram copy = std::make_unique<Telegram>();
        copy->getRootValue() = static_cast<const Telegram&>(*telegram).getRootValue();
        copy->sdwFirstWord = telegram->sdwFirstWord;
        copy->sdwDestination = telegram->sdwDestination;
        insertQueue.enQueue(copy);  // a full queue leaves the copy here, deleted on return
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::telegramReceived() failed");
    }
}

void JV_DatabaseMeasure::interruptMeasureThread(std::string&) {}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
