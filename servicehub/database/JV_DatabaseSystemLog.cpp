#include "JV_DatabaseSystemLog.h"

#include "ClientList.h"
#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "JsonText.h"
#include "Logger.h"
#include "SampleData.h"
#include "Singleton.h"

#include <boost/any.hpp>

#include <algorithm>
#include <exception>

namespace TALVERON {
namespace HighLevelCommunication {

namespace {

const char* const kTable = "zq_tbl_SYSLOG_LOG";
const char* const kListPath = "$.MSG.MTAB[]";
const char* const kFirstListEntry = "$.MSG.MTAB[0]";
constexpr int kNewEntriesWord = 4;
constexpr int kListWord = 2;
constexpr int kListDestination = Telegram::kDestMaster | Telegram::kDestClients;
constexpr double kDayMillis = 86400000.0;
// Entries the receivers of a purge telegram may have to move down; about a
// second of work for the master JSON document.
constexpr std::int64_t kMaxPurgeMoves = 1000000;

// A whole number from 1 to INT32_MAX; 0 for anything else.
std::int32_t positiveWholeNumber(const Json::Value& value) {
    if (!value.isInt() || value.asInt() < 1) return 0;
    return value.asInt();
}

std::shared_ptr<Database::Database> openDatabase(std::shared_ptr<Database::Database> db, const char* step) {
    if (!db || !db->isConnectionOpen()) {
        throw ErrorInfoException(std::string("(THIS IS NO ERROR) isConnectionOpen not open (") + step + ")");
    }
    return db;
}

std::int64_t firstCount(const Database::ResultSet& result) {
    if (result.empty() || result[0].empty() || result[0][0].empty()) return 0;
    return boost::any_cast<Database::SQLInt>(result[0][0]);
}

type_pTelegram listTelegram(int firstWord) {
    auto telegram = std::make_unique<Telegram>();
    telegram->sdwFirstWord = firstWord;
    telegram->sdwDestination = kListDestination;
    return telegram;
}

}  // namespace

JV_DatabaseSystemLog::JV_DatabaseSystemLog() : ptClientList(Singleton<ClientList>::getInstance()) {
    strConnectionName = "DatabaseSystemLog";
}

JV_DatabaseSystemLog::~JV_DatabaseSystemLog() {
    try {
        Singleton<ClientList>::releaseInstance();
        ptClientList = nullptr;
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
    const Json::Value& value = section[key];
    const std::string path = value.isString() ? value.asString() : std::string();
    if (path.empty()) vConfigError(missingText);
    return path;
}

void JV_DatabaseSystemLog::setMasterJSON(JSON::JSONObject* master) {
    try {
        JV_DatabaseBase::setMasterJSON(master);
        const Json::Value& section =
            static_cast<const JSON::JSONObject*>(master)->getRootValue()["INI"]["DTBS"]["SYSTEMLOG"];
        if (!section.isObject()) vConfigError("Initial Files Info not available");
        strDatabaseFile = strFileSetting(section, "DATABASE", "Initial Databasefile Info not available");
        strMasterFile = strFileSetting(section, "MASTER", "Initial Databasefile Info not available");
        strTempFile = strFileSetting(section, "TEMP", "Temp Databasefile Info not available");
        const std::int32_t rows = positiveWholeNumber(section["MAXLOGSIZE"]);
        if (rows == 0) vConfigError("Initial MaxLogSize Info not available");
        const std::int32_t days = positiveWholeNumber(section["MAXLOGDURATION"]);
        if (days == 0) vConfigError("Initial MaxDuration Info not available");
        i32MaxLogSize = rows;
        dMaxLogDuration = static_cast<double>(days) * kDayMillis;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseSystemLog::setMasterJSON() failed");
    }
}

void JV_DatabaseSystemLog::open() {
    try {
        Logger& log = Logger::Instance();
        log.Log("Open Database Systemlog", 2);
        JV_DatabaseBase::open();
        log.Log("Open Database Systemlog done", 2);
        sendAllSystemLogs();
        vCheckCycleNow();
        log.Log("Check SystemLog Database", 2);
        checkStatus();
        log.Log("Check SystemLog Database done", 2);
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

void JV_DatabaseSystemLog::telegramReceived(Connection*, type_pTelegram& telegram) {
    try {
        telegram->dump(0, "JV_DatabaseSystemLog Telegram Received", DumpWords);
        if (isSystemLogTelegram(telegram)) insertSystemLogTelegram(telegram);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseSystemLog::telegramReceived() failed");
    }
}

bool JV_DatabaseSystemLog::isSystemLogTelegram(type_pTelegram& telegram) {
    try {
        const Json::Value& root = static_cast<const Telegram&>(*telegram).getRootValue();
        return root.isObject() && root["INST"].isObject() && root["INST"]["MSG"].isObject() &&
               !root["INST"]["MSG"]["VAL"].isNull();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseSystemLog::isSystemLogTelegram() failed");
    }
}

void JV_DatabaseSystemLog::insertSystemLogTelegram(type_pTelegram& telegram) {
    try {
        const Json::Value root = static_cast<const Telegram&>(*telegram).getRootValue();
        const Json::Value& entries = root["INST"]["MSG"]["VAL"];
        if (!entries.isArray()) return;
        std::lock_guard<std::recursive_mutex> lock(mtxLog);
        type_pTelegram listed = listTelegram(kNewEntriesWord);
        bool anyListed = false;
        std::exception_ptr failure;
        for (Json::ArrayIndex i = 0; i < entries.size(); ++i) {
            Json::Value entry = entries[i];
            try {
                if (!insertSystemLog(entry)) continue;
            } catch (std::exception&) {
                failure = std::current_exception();
                break;
            }
            listed->addInstructiontoTelegram(InstSet, kListPath, JSON::toText(entry), 0);
            anyListed = true;
        }
        if (anyListed) vRaiseTelegram(std::move(listed));
        if (failure) std::rethrow_exception(failure);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseSystemLog::insertSystemLogTelegram() failed");
    }
}

bool JV_DatabaseSystemLog::bRefuseEntry(const Json::Value& entry) {
    const bool stampable = entry.isObject() && (entry["DU"].isNull() || entry["DU"].isNumeric());
    if (stampable && entry["NR"].isInt64() && entry["NR2"].isInt64() && entry["SEV"].isInt64()) return false;
    Logger::Instance().Log("JV_DatabaseSystemLog: message entry refused, not stored", 3);
    Json::Value shown = entry;
    SampleData::ShowJsonTree(shown, true, "");
    return true;
}

bool JV_DatabaseSystemLog::insertSystemLog(Json::Value& entry) {
    if (bRefuseEntry(entry)) return false;
    try {
        if (entry["DU"].isNull()) entry["DU"] = Json::UInt64(comTime.u64GetActTimeMillis());
        Database::InsertStatement insert;
        insert.setTable(kTable);
        insert.addColumn("DTCreationDateTime", entry["DU"].asDouble());
        insert.addColumn("NMID", Database::SQLInt{entry["NR"].asInt64()});
        insert.addColumn("NMUID", Database::SQLInt{entry["NR2"].asInt64()});
        insert.addColumn("NSeverity", Database::SQLInt{entry["SEV"].asInt64()});
        insert.addColumn("SValue", JSON::toText(entry, JSON::TextMode::FastWriter));
        openDatabase(getDatabase(), "insert zq_tbl_syslog_log")->insertStm(insert);
        return true;
    } catch (std::exception& e) {
        SampleData::ShowJsonTree(entry, true, "");
        VEX_THROW_LOG(e, "JV_DatabaseSystemLog::insertSystemLog() failed");
    }
}

void JV_DatabaseSystemLog::sendAllSystemLogs() {
    try {
        Logger::Instance().Log("Send all SystemLogs", 2);
        std::lock_guard<std::recursive_mutex> lock(mtxLog);
        type_pTelegram list = listTelegram(kListWord);
        list->addInstructiontoTelegram(InstDel, kListPath, "", 0);
        Database::SelectStatement select;
        select.addColumn("SValue");
        select.setTable(kTable);
        select.setOrderBy("ROWID");
        const Database::ResultSet rows =
            openDatabase(getDatabase(), "select zq_tbl_syslog_log 4")->selectStm(select);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            list->addInstructiontoTelegram(InstSet, kListPath, rows.getText(i, "SValue"), 0);
        }
        list->dump(1, "Send Database Send all SystemLogs", DumpAll);
        vRaiseTelegram(std::move(list));
        Logger::Instance().Log("Send all SystemLogs done", 2);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseSystemLog::sendAllSystemLogs() failed");
    }
}

bool JV_DatabaseSystemLog::checkStatus() {
    try {
        if (u32CheckCycleCounter < u32CheckCycle) {
            ++u32CheckCycleCounter;
            return false;
        }
        if (!isOpen()) return false;  // the first call after the next open purges
        u32CheckCycleCounter = 0;
        vPurge();
        return false;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseSystemLog::checkStatus() failed");
    }
}

std::int64_t JV_DatabaseSystemLog::i64CountRows(Database::Database& db) {
    Database::SelectStatement count;
    count.addColumn("COUNT(*)");
    count.setTable(kTable);
    return firstCount(db.selectStm(count));
}

std::int64_t JV_DatabaseSystemLog::i64CountAged(Database::Database& db) {
    Database::SelectStatement aged;
    aged.addColumn("count(*)");
    aged.setTable(kTable);
    aged.getWhere().setWhereClause("DTCreationDateTime < ?");
    aged.getWhere().addValue(static_cast<double>(comTime.u64GetActTimeMillis()) - dMaxLogDuration.load());
    return firstCount(db.selectStm(aged));
}

std::int64_t JV_DatabaseSystemLog::i64DeleteOldest(Database::Database& db, std::int64_t count) {
    Database::DeleteStatement oldest;
    oldest.setTable(kTable);
    oldest.getWhere().setWhereClause("ROWID IN (SELECT ROWID FROM zq_tbl_SYSLOG_LOG ORDER BY ROWID LIMIT ?)");
    oldest.getWhere().addValue(Database::SQLInt{count});
    Database::Database::Lock connection = db.lockConnection();  // the delete and its count as one
    db.deleteStm(oldest);
    return db.changes();
}

// The age only decides how many rows go; the lowest ROWIDs go, so the table
// and the list lose the same front. Each receiver moves every later entry
// down for one delete of the first, so a large purge of a long list goes
// out as the whole list instead.
void JV_DatabaseSystemLog::vPurge() {
    std::lock_guard<std::recursive_mutex> lock(mtxLog);
    const std::int64_t rows = i64CountRows(*openDatabase(getDatabase(), "select zq_tbl_syslog_log"));
    const std::int64_t aged = i64CountAged(*openDatabase(getDatabase(), "select zq_tbl_syslog_log 2"));
    const std::int64_t count = std::max(rows - i32MaxLogSize.load(), aged);
    if (count < 1) return;
    const std::int64_t deleted =
        i64DeleteOldest(*openDatabase(getDatabase(), "execute delete zq_tbl_syslog_log"), count);
    if (deleted < 1) return;
    if (deleted * rows > kMaxPurgeMoves) {
        sendAllSystemLogs();
    } else {
        vRaisePurge(deleted);
    }
}

void JV_DatabaseSystemLog::vRaisePurge(std::int64_t deleted) {
    type_pTelegram purge = listTelegram(kListWord);
    for (std::int64_t i = 0; i < deleted; ++i) purge->addInstructiontoTelegram(InstDel, kFirstListEntry, "", 0);
    vRaiseTelegram(std::move(purge));
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
