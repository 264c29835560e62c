#include "JV_DatabaseSystemLog.h"

#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "JsonText.h"
#include "Logger.h"

namespace TALVERON {
namespace HighLevelCommunication {

JV_DatabaseSystemLog::JV_DatabaseSystemLog() { strConnectionName = "DatabaseSystemLog"; }

JV_DatabaseSystemLog::~JV_DatabaseSystemLog() {
    try {
        close();
    } catch (std::exception& e) {
        ExceptionLog dropped(e, "JV_DatabaseSystemLog::~JV_DatabaseSystemLog() failed", __FILE__, __LINE__);
    }
}

void JV_DatabaseSystemLog::vConfigError(const char* text) {
    strErrorText = text;
    throw ErrorInfoException(text);
}

std::string JV_DatabaseSystemLog::strFileSetting(const Json::Value& section, const char* key,
                                                 const char* missingText) {
    const std::string path = section[key].asString();
    if (path.empty()) vConfigError(missingText);
    return path;
}

void JV_DatabaseSystemLog::setMasterJSON(JSON::JSONObject* master) {
    try {
        JV_DatabaseBase::setMasterJSON(master);
        const Json::Value& section =
            static_cast<const JSON::JSONObject*>(master)->getRootValue()["INI"]["DTBS"]["SYSTEMLOG"];
        if (section.isNull()) vConfigError("Initial Files Info not available");
        strDatabaseFile = strFileSetting(section, "DATABASE", "Initial Databasefile Info not available");
        strMasterFile = strFileSetting(section, "MASTER", "Initial Databasefile Info not available");
        strTempFile = strFileSetting(section, "TEMP", "Temp Databasefile Info not available");
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseSystemLog::setMasterJSON() failed");
    }
}

void JV_DatabaseSystemLog::open() {
    try {
        Logger::Instance().Log("Open Database Systemlog", 2);
        JV_DatabaseBase::open();
        Logger::Instance().Log("Open Database Systemlog done", 2);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseSystemLog::open() failed");
    }
}

void JV_DatabaseSystemLog::close() {
    try {
        JV_DatabaseBase::close();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseSystemLog::close() failed");
    }
}

bool JV_DatabaseSystemLog::isOpen() {
    try {
        return connectionManager.getConnection(strConnectionName)->isConnectionOpen();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseSystemLog::isOpen() failed");
    }
}

void JV_DatabaseSystemLog::reOpen() {
    try {
        close();
        open();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseSystemLog::reOpen() failed");
    }
}

bool JV_DatabaseSystemLog::checkStatus() { return false; }

void JV_DatabaseSystemLog::telegramReceived(Connection*, type_pTelegram& telegram) {
    try {
        telegram->dump(0, "JV_DatabaseSystemLog Telegram Received", DumpWords);
        const Json::Value& root = static_cast<const Telegram&>(*telegram).getRootValue();
        const Json::Value& messages = root["INST"]["MSG"]["VAL"];
        for (const Json::Value& entry : messages) insertSystemLog(entry);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseSystemLog::telegramReceived() failed");
    }
}

void JV_DatabaseSystemLog::insertSystemLog(const Json::Value& entry) {
    try {
        Database::InsertStatement insert;
        insert.setTable("zq_tbl_SYSLOG_LOG");
        insert.addColumn("DTCreationDateTime", static_cast<double>(comTime.u64GetActTimeMillis()));
        insert.addColumn("NMID", Database::SQLInt{entry["NR"].asInt64()});
        insert.addColumn("NSeverity", Database::SQLInt{entry["SEV"].asInt64()});
        insert.addColumn("SValue", JSON::toText(entry));
        auto db = getDatabase();
        if (!db->isConnectionOpen()) {
            throw ErrorInfoException("(THIS IS NO ERROR) isConnectionOpen not open (insert zq_tbl_syslog_log)");
        }
        db->insertStm(insert);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseSystemLog::insertSystemLog() failed");
    }
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
