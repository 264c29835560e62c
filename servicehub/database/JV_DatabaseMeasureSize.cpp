// Size management of the measurement database: the status tick with its
// size check against the destination's cap, the ring buffer that deletes
// the running run's oldest rows, the status telegrams, and the repair of
// runs left without an end and of value tables no run refers to.

#include "JV_DatabaseMeasure.h"

#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "Logger.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace TALVERON {
namespace HighLevelCommunication {

namespace {

using Database::SQLInt;

constexpr double kGrowthMargin = 1.1;
constexpr long long kBytesPerRow = 1512;  // estimate that turns bytes into value rows
constexpr int kProgressTimeout = 20000;   // ms
const char* const kFinishedRuns = "DTEnd IS NOT NULL";

void vLog(const std::string& text, int severity) { Logger::Instance().Log(text, severity); }

// The connection, or the "not open" error naming the step.
std::shared_ptr<Database::Database> openConnection(std::shared_ptr<Database::Database> db, const char* step) {
    if (!db->isConnectionOpen()) {
        throw ErrorInfoException(std::string("(THIS IS NO ERROR) isConnectionOpen not open (") + step + ")");
    }
    return db;
}

// First value of the first row as an integer; 0 without a row or for NULL.
std::int64_t i64FirstValue(const Database::ResultSet& result) {
    if (result.empty() || result[0].empty() || result[0][0].empty()) return 0;
    const boost::any& cell = result[0][0];
    if (const SQLInt* value = boost::any_cast<SQLInt>(&cell)) return *value;
    if (const std::string* text = boost::any_cast<std::string>(&cell)) {
        std::size_t used = 0;
        const long long value = std::stoll(*text, &used);
        if (used != text->size()) throw std::invalid_argument("not an integer: \"" + *text + "\"");
        return value;
    }
    throw std::invalid_argument("integer expected");
}

std::int64_t i64Count(Database::Database& db, const std::string& table, const std::string& clause,
                      const std::vector<boost::any>& values) {
    Database::SelectStatement select;
    select.addColumn("count(*)");
    select.setTable(table);
    select.getWhere().setWhereClause(clause);
    for (const boost::any& value : values) select.getWhere().addValue(value);
    return i64FirstValue(db.selectStm(select));
}

// Element id of a value table's name, false for a name that is no value
// table of a run (stem, then decimal digits only).
bool bValueTableId(const std::string& name, SQLInt& id) {
    const std::string stem = JV_DatabaseMeasure::kValueTableStem;
    if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0 || name.size() > stem.size() + 18) {
        return false;
    }
    const std::string digits = name.substr(stem.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    id = std::stoll(digits);
    return true;
}

std::string strInt(std::int64_t value) { return std::to_string(value); }

}  // namespace

// ---- PRAGMA probes

namespace {

std::int64_t i64Pragma(std::shared_ptr<Database::Database> db, const char* pragma, const char* step) {
    return i64FirstValue(openConnection(std::move(db), step)->executeQuery(pragma));
}

}  // namespace

std::int64_t JV_DatabaseMeasure::freePageList() {
    try {
        return i64Pragma(getDatabase(), "PRAGMA freelist_count", "execute freelist");
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::freeSpaceSize() failed");
    }
}

std::int64_t JV_DatabaseMeasure::pageSize() {
    try {
        return i64Pragma(getDatabase(), "PRAGMA page_size", "execute page_size");
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::PageSize() failed");
    }
}

std::int64_t JV_DatabaseMeasure::pageCount() {
    try {
        return i64Pragma(getDatabase(), "PRAGMA page_count", "execute page_count");
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::PageCount() failed");
    }
}

// ---- status tick

bool JV_DatabaseMeasure::checkStatus() {
    bool closeNow = false;
    try {
        boost::lock_guard<boost::mutex> lock(mtxCheckStatus);
        if (!isOpen()) return false;
        ++i64IdleTicks;
        closeNow = bIdleToClose();
        if (!closeNow && bCheckCycleReached()) vSizeCheck();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::checkStatus() failed");
    }
    // Outside the tick's mutex: close ends threads that may be waiting for it.
    try {
        if (closeNow && bIdleToClose() && isOpen()) close();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::checkStatus() failed");
    }
    return false;
}

bool JV_DatabaseMeasure::bIdleToClose() {
    if (bDatabaseOpenNeeded || bDatabaseOpenExternNeeded || i64IdleTicks < kIdleTicksToClose) return false;
    // A map in use by someone else is not idle.
    boost::unique_lock<boost::mutex> requests(mtxMeasureRequests, boost::try_to_lock);
    return requests.owns_lock() && measureRequests.empty();
}

// Caller holds mtxCheckStatus.
void JV_DatabaseMeasure::vSizeCheck() {
    vLog("MeasureQueueSize: " + std::to_string(insertQueue.size()), 2);
    vPurgeReadRequests();
    if (i32DeleteThreadState == eStateRunning) vSendProgressMessage(946, "Measure deleting");

    i64CurrentFreePages = freePageList();
    i64CurrentPageCount = pageCount();
    i64CurrentPageSize = pageSize();
    const std::int64_t used = i64CurrentPageCount - i64CurrentFreePages;
    const std::int64_t cap = i64TotalSize;
    dGrowthPages = dEstimateGrowth(used, cap);
    const double threshold = static_cast<double>(cap) - kGrowthMargin * dGrowthPages * i64CurrentPageSize;
    i64PreviousPageCount = i64CurrentPageCount;
    i64PreviousFreePages = i64CurrentFreePages;
    i64PreviousPageSize = i64CurrentPageSize;

    if (static_cast<double>(used * i64CurrentPageSize) > threshold) vCapReached();

    u32CheckCycleCounter = 0;
    i64FreeSize = cap - used * i64CurrentPageSize;
    if (i64FreeSize < 0 || bDatabaseFull) i64FreeSize = 0;
    const auto db = openConnection(getDatabase(), "select Numrows");
    i64FinishedRunCount = i64Count(*db, kCollectionTable, kFinishedRuns, {});
    if (i64FinishedRunCount == 0 && !isMeasureRunning()) i64FreeSize = cap;

    if (static_cast<double>(i64FreeSize) / kSizeUnit != static_cast<double>(i64LastFreeSize) / kSizeUnit) {
        vSendFreeSpace(cap);
    }
    if (isMeasureRunning()) vSendTimeRemaining();
    i64LastFreeSize = i64FreeSize;
}

// Used pages grown since the check before. Without one, a file at its cap
// counts one page, the least growth a later check counts.
double JV_DatabaseMeasure::dEstimateGrowth(std::int64_t used, std::int64_t cap) {
    if (i64PreviousPageCount == 0) {
        const bool atCap = i64CurrentFreePages == 0 && i64CurrentPageCount * i64CurrentPageSize >= cap;
        return atCap ? 1.0 : 0.0;
    }
    double growth = dGrowthPages;
    if (i64CurrentPageCount != i64PreviousPageCount) {
        const std::int64_t previousUsed = i64PreviousPageCount - i64PreviousFreePages;
        growth = static_cast<double>(used - previousUsed) *
                 (static_cast<double>(i64CurrentPageSize) / static_cast<double>(i64PreviousPageSize));
    }
    return growth < 1.0 ? 1.0 : growth;
}

void JV_DatabaseMeasure::vCapReached() {
    bDatabaseFull = true;
    if (!isMeasureRunning()) return;
    if (dGrowthPages > 0.0 && i64FinishedRunCount == 0) {
        vRunRingBuffer();
        return;
    }
    vRaiseTelegram(Telegram::generateMsgTelegram(2, 34, 948, 948, "Database stopped Measure", MsgTypDialog,
                                                 MsgIconNone, MsgSevDebug, -1));
    vLog("Measure Stopped, RingBuffer not activated!", 3);
    sendMeasureStopTelegram();
}

// Deletes the oldest rows until the free list holds twice the growth, or
// until there is nothing left to delete.
void JV_DatabaseMeasure::vRunRingBuffer() {
    char text[96];
    std::snprintf(text, sizeof text, "Start deleting %f old pages...", dGrowthPages);
    vLog(text, 3);
    const long long bytes = std::max(kBytesPerRow, static_cast<long long>(2.0 * dGrowthPages * i64CurrentPageSize));
    while (i64DeleteOldestRows(bytes) > 0) {
        if (static_cast<double>(freePageList()) >= 2.0 * dGrowthPages) break;
    }
    vLog("...end deleting pages.", 3);
}

// ---- ring buffer

void JV_DatabaseMeasure::bytesToDelete(long long bytes) { i64DeleteOldestRows(bytes); }

std::int64_t JV_DatabaseMeasure::i64DeleteOldestRows(long long bytes) {
    try {
        const auto db = openConnection(getDatabase(), "execute select Min(ROWID)");
        const std::string table = strValueTable(i64MeasureElementID);
        const Database::ResultSet first = db->executeQuery("select MIN(ROWID) as NMinRowID from " + table);
        if (first.empty() || first.isNull(0, "NMinRowID")) return 0;
        const SQLInt limit = first.getInt(0, "NMinRowID") + bytes / kBytesPerRow;
        const auto writer = openConnection(getDatabase(), "execute delete zq_-tbl_measure_value");
        // The count belongs to this delete, not to a row the insert thread writes.
        Database::Database::Lock lock = writer->lockConnection();
        writer->executeStm("delete from " + table + " where ROWID < " + strInt(limit));
        return writer->changes();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::bytesToDelete() failed");
    }
}

void JV_DatabaseMeasure::sendRingBuffer() {
    try {
        std::string value = "1";
        if (isMeasureRunning()) {
            const auto db = openConnection(getDatabase(), "select zq_tbl_measure_collection 3");
            const std::int64_t finished = i64Count(*db, kCollectionTable, kFinishedRuns, {});
            {
                boost::lock_guard<boost::mutex> lock(mtxCheckStatus);
                i64FinishedRunCount = finished;
            }
            value = finished == 0 ? "3" : "2";
        }
        vSendStatus({{"$.MEM.RING", value}}, "Send Database RingBuffer");
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::sendRingBuffer() failed");
    }
}

// ---- status telegrams

void JV_DatabaseMeasure::vSendStatus(const std::vector<std::pair<std::string, std::string>>& entries,
                                     const char* dumpText) {
    type_pTelegram telegram = std::make_unique<Telegram>();
    telegram->sdwFirstWord = 2;
    telegram->sdwDestination = 3;
    for (const auto& entry : entries) telegram->addInstructiontoTelegram(InstSet, entry.first, entry.second, 0);
    telegram->dump(1, dumpText, DumpAll);
    vRaiseTelegram(std::move(telegram));
}

void JV_DatabaseMeasure::vSendProgressMessage(int number, const char* text) {
    vRaiseTelegram(Telegram::generateMsgTelegram(2, 2, number, number, text, MsgTypInfo, MsgIconNone, MsgSevDebug,
                                                 kProgressTimeout));
}

void JV_DatabaseMeasure::vSendFreeSpace(std::int64_t cap) {
    double units = static_cast<double>(i64FreeSize) / kSizeUnit;
    if (units > 0.0 && units < 1.0) units = 1.0;
    const std::int32_t fill =
        cap == 0 ? 0 : static_cast<std::int32_t>(100.0 * (1.0 - static_cast<double>(i64FreeSize) / cap));
    vSendStatus({{"$.MEM.SF.VAL", strInt(static_cast<std::int64_t>(units))},
                 {"$.MEM.SFP.VAL", std::to_string(fill)},
                 {"$.MEM.CSEL.SIZE.VAL", std::to_string(static_cast<std::uint32_t>(dAvailableUnits(u32ConfiguredDestIdx)))}},
                "Send Free Space");
}

void JV_DatabaseMeasure::vSendTimeRemaining() {
    const std::int64_t taken = i64MeasureStartFreeSize - i64FreeSize;
    if (taken < 1) return;
    const double seconds = static_cast<double>(comTime.u64GetActTimeMillis() - u64MeasureStartTime) / 1000.0;
    const double estimate = (static_cast<double>(i64FreeSize) / taken) * seconds;
    constexpr std::size_t n = sizeof adRemainingTimeRing / sizeof adRemainingTimeRing[0];
    std::copy(adRemainingTimeRing + 1, adRemainingTimeRing + n, adRemainingTimeRing);
    adRemainingTimeRing[n - 1] = estimate;
    if (adRemainingTimeRing[0] == -1.0) {
        dRemainingTimeAverage = -1.0;
    } else {
        double sum = 0.0;
        for (double e : adRemainingTimeRing) sum += e;
        dRemainingTimeAverage = sum / n;
    }
    std::string value;
    if (dRemainingTimeAverage == -1.0) {
        value = "null";
    } else if (bDatabaseFull) {
        dRemainingTimeAverage = 0.0;
        value = "0";
    } else {
        value = strInt(static_cast<long long>(dRemainingTimeAverage));
    }
    vSendStatus({{"$.MEM.TRE.VAL", value}}, "Send Database TimeRemaining");
}

// ---- repair

void JV_DatabaseMeasure::checkMeasureDatabase(bool) {
    try {
        vLog("Measure CheckDatabase", 2);
        Database::SelectStatement select;
        select.addColumn("NCollectionID");
        select.addColumn("DTStart");
        select.addColumn("NStartMeasureDatabaseSize");
        select.setTable(kCollectionTable);
        select.getWhere().setWhereClause("DTEnd IS NULL");
        const Database::ResultSet runs =
            openConnection(getDatabase(), "select zq_tbl_measure_collection")->selectStm(select);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const double start = runs.isNull(i, "DTStart") ? 0.0 : runs.getReal(i, "DTStart");
            const SQLInt run = runs.getInt(i, "NCollectionID");
            const SQLInt startSize =
                runs.isNull(i, "NStartMeasureDatabaseSize") ? 0 : runs.getInt(i, "NStartMeasureDatabaseSize");
            vRepairRun(run, start, startSize);
        }
        checkMeasureDatabaseDeleteMeasureTable();
        vLog("Measure CheckDatabase done", 2);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::checkMeasureDatabase() failed");
    }
}

// Closes one run left without an end, or removes it when its value table
// (or its measure element) never came to be.
void JV_DatabaseMeasure::vRepairRun(SQLInt run, double start, SQLInt startSize) {
    const auto db = openConnection(getDatabase(), "select zq_tbl_measure_collection");
    Database::SelectStatement element;
    element.addColumn("NElementID");
    element.setTable(kElementTable);
    element.getWhere().setWhereClause("NRefID=? AND NType=?");
    element.getWhere().addValue(run);
    element.getWhere().addValue(SQLInt(2));
    const Database::ResultSet elements = db->selectStm(element);
    if (elements.empty()) {
        // Stopped between its collection row and its measure element.
        Database::DeleteStatement orphan;
        orphan.setTable(kCollectionTable);
        orphan.getWhere().setWhereClause("NCollectionID=?");
        orphan.getWhere().addValue(run);
        db->deleteStm(orphan);
        vLog("Measure No MeasureElement found", 2);
        return;
    }
    SQLInt elementId = elements.getInt(0, "NElementID");
    const std::string table = strValueTable(elementId);
    if (!isMeasureTablePresent(table)) {
        SQLInt parent = -1;
        getParentElementID(elementId, parent);
        deleteMeasureProperties(elementId);
        deleteMeasureName(elementId);
        deleteServerName(parent);
        vLog("Measure No MeasureTable found", 2);
        return;
    }
    Database::SelectStatement last;
    last.addColumn("MAX(ROWID)");
    last.addColumn("DTEnd");
    last.setTable(table);
    last.setLimit(1);
    const Database::ResultSet row = openConnection(getDatabase(), "select zq_tbl_measure")->selectStm(last);
    const double end = (!row.empty() && !row.isNull(0, "DTEnd")) ? row.getReal(0, "DTEnd") : start;
    const std::int64_t used = (pageCount() - freePageList()) * pageSize();
    Database::UpdateStatement update;
    update.setTable(kCollectionTable);
    update.addColumn("DTEnd", end);
    update.addColumn("NMeasureDatabaseSize", SQLInt(used - startSize));
    update.getWhere().setWhereClause("NCollectionID=?");
    update.getWhere().addValue(run);
    openConnection(getDatabase(), "select zq_tbl_measure_collection")->updateStm(update);
}

// Drops the value tables whose measure element is gone. Only such tables:
// no run is deleted here and the file is never replaced.
void JV_DatabaseMeasure::checkMeasureDatabaseDeleteMeasureTable() {
    try {
        vLog("Measure CheckDatabase Deleting MeasureTables", 2);
        const Database::ResultSet tables = openConnection(getDatabase(), "getTables")->getTables();
        std::vector<SQLInt> orphans;
        for (std::size_t i = 0; i < tables.size(); ++i) {
            const boost::any& cell = tables[i].at(0);
            const std::string* name = boost::any_cast<std::string>(&cell);
            SQLInt id = 0;
            if (name == nullptr || !bValueTableId(*name, id)) continue;
            auto db = getDatabase();
            if (db == nullptr || !db->isConnectionOpen()) continue;
            if (i64Count(*db, kElementTable, "NElementID=?", {id}) == 0) orphans.push_back(id);
        }
        for (SQLInt id : orphans) deleteMeasureValueTable(id);
        vLog("Measure CheckDatabase Deleting MeasureTables done", 2);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::checkMeasureDatabaseDeleteMeasureTable() failed");
    }
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
