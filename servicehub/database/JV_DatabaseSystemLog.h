#pragma once
// The system-log database, as far as the facade needs it today: its file
// from "$.INI.DTBS.SYSTEMLOG", open and close, and one row per message of
// a received message telegram. Publishing the list and the purge come with
// the system log's own work.

#include "JV_DatabaseBase.h"

namespace TALVERON {
namespace HighLevelCommunication {

class JV_DatabaseSystemLog : public JV_DatabaseBase {
public:
    JV_DatabaseSystemLog();
    ~JV_DatabaseSystemLog() override;

    void open() override;
    void close() override;
    bool isOpen() override;
    void reOpen() override;
    // DATABASE, MASTER and TEMP of "$.INI.DTBS.SYSTEMLOG".
    void setMasterJSON(JSON::JSONObject* master) override;
    bool checkStatus() override;
    // Stores each message of "INST"."MSG"."VAL" as a row of
    // zq_tbl_SYSLOG_LOG; the connection may be null, the telegram stays with
    // the caller.
    void telegramReceived(Connection* connection, type_pTelegram& telegram) override;

private:
    void insertSystemLog(const Json::Value& entry);
    std::string strFileSetting(const Json::Value& section, const char* key, const char* missingText);
    [[noreturn]] void vConfigError(const char* text);
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
