#pragma once
// The system-log database: one row of zq_tbl_SYSLOG_LOG per message entry
// of the message telegrams that reach it, the list of stored entries
// published at "$.MSG.MTAB" (oldest first) and the purge of the oldest rows
// by count and by age once per check cycle.
//
// The published list and the table stay in step: an entry is listed when
// and only when its row was written, the whole list follows the rows in
// ROWID order, and a purge removes from the list exactly the rows it
// deleted (as deletes of the first entry; a large purge of a long list as
// the whole list). Storing and purging, each with its publication, run one
// at a time.

#include "JV_DatabaseBase.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace TALVERON {
namespace HighLevelCommunication {

class ClientList;

class JV_DatabaseSystemLog : public JV_DatabaseBase {
public:
    // Holds the client list for as long as the system log exists.
    JV_DatabaseSystemLog();
    ~JV_DatabaseSystemLog() override;

    // Opens the file, publishes the whole list and purges at once.
    void open() override;
    void close() override;
    bool isOpen() override;
    void reOpen() override;
    // DATABASE, MASTER, TEMP, MAXLOGSIZE (rows) and MAXLOGDURATION (days) of
    // "$.INI.DTBS.SYSTEMLOG"; both limits must be whole numbers of at least 1.
    void setMasterJSON(JSON::JSONObject* master) override;
    // The purge: on the first call after configuration or opening, then on
    // every (check cycle + 1)th call while open. Always false.
    bool checkStatus() override;
    // Stores and lists the entries of "INST"."MSG"."VAL"; the connection may
    // be null, the telegram stays with the caller.
    void telegramReceived(Connection* connection, type_pTelegram& telegram) override;

    bool isSystemLogTelegram(type_pTelegram& telegram);
    // Each entry that is stored is listed in one telegram (first word 4,
    // destination 3). An entry that is no object, or whose "DU" (when given)
    // is no number or whose "NR", "NR2" or "SEV" is no whole number, is
    // refused: logged, neither stored nor listed. A failing write ends the
    // handling: what was stored before it is listed, then the error leaves.
    void insertSystemLogTelegram(type_pTelegram& telegram);
    // The whole list (first word 2, destination 3): "$.MSG.MTAB" emptied,
    // then every row's SValue in ROWID order.
    void sendAllSystemLogs();

    std::int32_t maxLogSize() const { return i32MaxLogSize; }
    double maxLogDuration() const { return dMaxLogDuration; }  // ms

private:
    // Writes one row: DTCreationDateTime = "DU" (stamped with the current
    // time when the entry has none), NMID = "NR", NMUID = "NR2",
    // NSeverity = "SEV", SValue = the entry's text. False when the entry is
    // refused.
    bool insertSystemLog(Json::Value& entry);
    bool bRefuseEntry(const Json::Value& entry);
    // Deletes the `count` lowest ROWIDs; the number of rows deleted.
    std::int64_t i64DeleteOldest(Database::Database& db, std::int64_t count);
    std::int64_t i64CountRows(Database::Database& db);
    std::int64_t i64CountAged(Database::Database& db);
    void vPurge();
    void vRaisePurge(std::int64_t deleted);
    std::string strFileSetting(const Json::Value& section, const char* key, const char* missingText);
    [[noreturn]] void vConfigError(const char* text);

    std::atomic<std::int32_t> i32MaxLogSize{0};
    std::atomic<double> dMaxLogDuration{0.0};
    ClientList* ptClientList = nullptr;  // shared, released in the destructor
    // One store or purge with its publication at a time, so the list takes
    // the rows in the table's order. Recursive: a slot of the telegram
    // signal may pass a message back on the same thread.
    std::recursive_mutex mtxLog;
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
