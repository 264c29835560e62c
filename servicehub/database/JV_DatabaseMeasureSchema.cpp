// The catalogue of runs (server, measure and property elements, collection
// rows), the value table of each run and their removal.

#include "JV_DatabaseMeasure.h"

#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "JsonText.h"
#include "database/SqlIdentifier.h"

#include <boost/thread/thread.hpp>

#include <set>
#include <utility>

namespace TALVERON {
namespace HighLevelCommunication {

using Database::DeleteStatement;
using Database::InsertStatement;
using Database::ResultSet;
using Database::SelectStatement;
using Database::SQLInt;

namespace {

constexpr SQLInt kServerElement = 1;
constexpr SQLInt kMeasureElement = 2;
constexpr SQLInt kDeleteBatchRows = 500;
constexpr std::size_t kMaxAddressLength = 32;

struct PropertyKind {
    SQLInt type;
    const char* path;
    const char* name;
};
const PropertyKind kProperties[] = {{3, "$.SERV.STAT.MEAS.ADR", "ADR"},
                                    {4, "$.SERV.STAT.MEAS.DIM", "DIM"},
                                    {5, "$.SERV.STAT.MEAS.KB", "KB"}};

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerAsciiCopy(std::string text) {
    for (char& c : text) c = lowerAscii(c);
    return text;
}

// SQLite compares names without regard to ASCII case.
bool bSameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

SQLInt firstInt(const ResultSet& rows, const char* column, const char* noRowText) {
    if (rows.empty()) throw ErrorInfoException(noRowText);
    return rows.getInt(0, column);
}

SelectStatement selectColumn(const char* table, const char* column, const char* where,
                             std::initializer_list<boost::any> values) {
    SelectStatement s;
    s.setTable(table);
    s.addColumn(column);
    s.getWhere().setWhereClause(where);
    for (const boost::any& v : values) s.getWhere().addValue(v);
    return s;
}

// The newest row that matches: the one just inserted.
SelectStatement newestRow(const char* table, const char* column, const char* where,
                          std::initializer_list<boost::any> values) {
    SelectStatement s = selectColumn(table, column, where, values);
    s.setOrderBy(std::string(column) + " DESC");
    s.setLimit(1);
    return s;
}

InsertStatement elementRow(SQLInt parent, SQLInt type, SQLInt ref) {
    InsertStatement ins;
    ins.setTable(JV_DatabaseMeasure::kElementTable);
    ins.addColumn("NParentElementID", parent);
    ins.addColumn("NType", type);
    ins.addColumn("NRefID", ref);
    return ins;
}

DeleteStatement deleteWhere(const char* table, const char* where, SQLInt value) {
    DeleteStatement del;
    del.setTable(table);
    del.getWhere().setWhereClause(where);
    del.getWhere().addValue(value);
    return del;
}

// "S<a>_MIN TEXT,S<a>_MAX TEXT" per channel (with `suffix` " TEXT"), or
// "S<a>_MIN,S<a>_MAX" (suffix ""), joined by ",".
std::string channelColumns(const Json::Value& addresses, const char* suffix) {
    std::string out;
    for (const Json::Value& entry : addresses) {
        const std::string a = entry.asString();
        if (!out.empty()) out += ",";
        out += "S" + a + "_MIN" + suffix + ",S" + a + "_MAX" + suffix;
    }
    return out;
}

// A PRAGMA's number; 0 when it gives none.
SQLInt pragmaValue(const std::shared_ptr<Database::Database>& db, const char* pragma) {
    const ResultSet r = db->executeQuery(pragma);
    if (r.empty() || r[0].empty() || r[0][0].empty()) return 0;
    return boost::any_cast<SQLInt>(r[0][0]);
}

}  // namespace

struct JV_DatabaseMeasure::CatalogueEntry {
    SQLInt type;
    const char* refTable;
    const char* refWhere;
    const char* notOpenSelect;
    const char* notOpenDeleteRef;
    const char* notOpenDeleteElement;
    const char* failure;

    static const CatalogueEntry server;
    static const CatalogueEntry measure;
};

const JV_DatabaseMeasure::CatalogueEntry JV_DatabaseMeasure::CatalogueEntry::server{
    kServerElement,
    kPropertyTable,
    "NPropertyID=?",
    "(THIS IS NO ERROR) isConnectionOpen not open (select Servername(NRefID))",
    "(THIS IS NO ERROR) isConnectionOpen not open (delete Servername (property table))",
    "(THIS IS NO ERROR) isConnectionOpen not open (delete Servername (element))",
    "JV_DatabaseMeasure::deleteServerName() failed"};

const JV_DatabaseMeasure::CatalogueEntry JV_DatabaseMeasure::CatalogueEntry::measure{
    kMeasureElement,
    kCollectionTable,
    "NCollectionID = ?",
    "(THIS IS NO ERROR) isConnectionOpen not open (select MeasureName (NRefID))",
    "(THIS IS NO ERROR) isConnectionOpen not open (delete MeasureName)",
    "(THIS IS NO ERROR) isConnectionOpen not open (delete MeasureName (NRefID))",
    "JV_DatabaseMeasure::deleteMeasureName() failed"};

bool JV_DatabaseMeasure::bValidMeasureAddresses(const Json::Value& addresses) {
    std::string reason;
    return bValidMeasureAddresses(addresses, reason);
}

// Entries are texts or whole numbers; their text is what names the columns.
bool JV_DatabaseMeasure::bValidMeasureAddresses(const Json::Value& addresses, std::string& reason) {
    const auto refuse = [&reason](const std::string& text) {
        reason = text;
        return false;
    };
    if (!addresses.isArray() || addresses.empty()) return refuse("no channel addresses");
    if (addresses.size() > kMaxMeasureAddresses) {
        return refuse(std::to_string(addresses.size()) + " channel addresses, at most " +
                      std::to_string(kMaxMeasureAddresses));
    }
    std::set<std::string> seen;
    for (const Json::Value& entry : addresses) {
        const std::string shown = "channel address " + JSON::toText(entry);
        const bool textOrWhole = entry.type() == Json::stringValue || entry.type() == Json::intValue ||
                                 entry.type() == Json::uintValue;
        if (!textOrWhole) return refuse(shown + " is no text");
        const std::string text = entry.asString();
        if (text.size() > kMaxAddressLength || !Database::bIsIdentifier(text)) {
            return refuse(shown + " is not 1 to 32 of A-Z, a-z, 0-9, _");
        }
        if (!seen.insert(lowerAsciiCopy(text)).second) return refuse(shown + " is given twice");
    }
    return true;
}

std::string JV_DatabaseMeasure::strValueTable(SQLInt elementID) {
    return kValueTableStem + std::to_string(elementID);
}

std::shared_ptr<Database::Database> JV_DatabaseMeasure::measureConnection(const char* notOpenText) {
    auto db = getDatabase();
    if (!db->isConnectionOpen()) throw ErrorInfoException(notOpenText);
    return db;
}

std::int64_t JV_DatabaseMeasure::usedDatabaseBytes() {
    const SQLInt pages =
        pragmaValue(measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (execute page_count)"),
                    "PRAGMA page_count");
    const SQLInt freePages =
        pragmaValue(measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (execute freelist)"),
                    "PRAGMA freelist_count");
    const SQLInt pageBytes =
        pragmaValue(measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (execute page_size)"),
                    "PRAGMA page_size");
    return (pages - freePages) * pageBytes;
}

void JV_DatabaseMeasure::insertServerName(type_pTelegram&) {
    SQLInt propertyID = -1;
    try {
        InsertStatement ins;
        ins.setTable(kPropertyTable);
        ins.addColumn("SPropertyName", std::string("SVRNAME"));
        ins.addColumn("SValue", strWebServerName);
        measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (insert Servername)")->insertStm(ins);
        propertyID = firstInt(measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (select Servername)")
                                  ->selectStm(newestRow(kPropertyTable, "NPropertyID", "SValue=?", {strWebServerName})),
                              "NPropertyID", "No PropertyID found (Webserver)");
        i64ServerPropertyID = propertyID;
        measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (insert Servername(element))")
            ->insertStm(elementRow(0, kServerElement, propertyID));
        i64ServerElementID =
            firstInt(measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (select Servername(ElementID)")
                         ->selectStm(newestRow(kElementTable, "NElementID", "NParentElementID=? AND NRefID=?",
                                              {SQLInt{0}, propertyID})),
                     "NElementID", "No ElementID found (Webserver)");
    } catch (std::exception& e) {
        // Only what this call wrote; the ids of an earlier run stay untouched.
        if (propertyID >= 0) removeCatalogueRows(CatalogueEntry::server, propertyID);
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::insertServerName() failed");
    }
}

void JV_DatabaseMeasure::insertMeasureName(type_pTelegram& telegram) {
    SQLInt newCollectionID = -1;
    try {
        const double start = telegram->getInstructionValue(InstSet, "$.SERV.STAT.MEAS.STAT").asDouble();
        const std::string description = telegram->getInstructionValue(InstSet, "$.SERV.STAT.MEAS.FILE.VAL").asString();
        i64StartSize = usedDatabaseBytes();
        newCollectionID = insertCollectionRow(description, start);
        i64CollectionID =
            firstInt(measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (select MeasureName)")
                         ->selectStm(selectColumn(kCollectionTable, "NCollectionID", "NCollectionID=? AND DTStart=?",
                                                 {newCollectionID, start})),
                     "NCollectionID", "No CollectionID found (Measure)");
        measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (insert MeasureName (element))")
            ->insertStm(elementRow(i64ServerElementID, kMeasureElement, newCollectionID));
        i64MeasureElementID =
            firstInt(measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (select MeasureName (elementID))")
                         ->selectStm(newestRow(kElementTable, "NElementID", "NParentElementID=? AND NRefID=?",
                                              {i64ServerElementID, newCollectionID})),
                     "NElementID", "No ElementID found (Measure)");
    } catch (std::exception& e) {
        if (newCollectionID >= 0) removeCatalogueRows(CatalogueEntry::measure, newCollectionID);
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::insertMeasureName() failed");
    }
}

// The new row's own id, read under the connection lock so that no other
// insert on this connection comes between: runs may share a start time.
SQLInt JV_DatabaseMeasure::insertCollectionRow(const std::string& description, double start) {
    InsertStatement ins;
    ins.setTable(kCollectionTable);
    ins.addColumn("SDescription", description);
    ins.addColumn("DTStart", start);
    ins.addColumn("NStartMeasureDatabaseSize", SQLInt{i64StartSize});
    const auto db = measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (insert MeasureName)");
    const Database::Database::Lock lock = db->lockConnection();
    db->insertStm(ins);
    return db->lastInsertRowId();
}

void JV_DatabaseMeasure::deleteServerName(SQLInt elementID) {
    deleteCatalogueEntry(elementID, CatalogueEntry::server);
}

void JV_DatabaseMeasure::deleteMeasureName(SQLInt elementID) {
    deleteCatalogueEntry(elementID, CatalogueEntry::measure);
}

// Nothing when no element of the entry's type has that id.
void JV_DatabaseMeasure::deleteCatalogueEntry(SQLInt elementID, const CatalogueEntry& entry) {
    SQLInt refID = -1;
    try {
        const ResultSet refs = measureConnection(entry.notOpenSelect)
                                   ->selectStm(selectColumn(kElementTable, "NRefID", "NElementID = ? AND NType = ?",
                                                           {elementID, entry.type}));
        if (refs.empty()) return;
        refID = refs.getInt(0, "NRefID");
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, entry.failure);
    }
    removeCatalogueRows(entry, refID);
}

void JV_DatabaseMeasure::removeCatalogueRows(const CatalogueEntry& entry, SQLInt refID) {
    try {
        measureConnection(entry.notOpenDeleteRef)->deleteStm(deleteWhere(entry.refTable, entry.refWhere, refID));
        DeleteStatement del;
        del.setTable(kElementTable);
        del.getWhere().setWhereClause("NRefID = ? AND NType = ?");
        del.getWhere().addValue(refID);
        del.getWhere().addValue(entry.type);
        measureConnection(entry.notOpenDeleteElement)->deleteStm(del);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, entry.failure);
    }
}

void JV_DatabaseMeasure::getElementIDbyMeasureID(SQLInt measureID, SQLInt& elementID) {
    try {
        elementID = 0;
        const ResultSet r =
            measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_measure_element 2)")
                ->selectStm(selectColumn(kElementTable, "NElementID", "NRefID=? AND NType=?",
                                        {measureID, kMeasureElement}));
        elementID = firstInt(r, "NElementID", "No Element ID found (getElementIDbyMeasureID)");
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::getElementIDbyMeasureID() failed");
    }
}

void JV_DatabaseMeasure::getParentElementID(SQLInt elementID, SQLInt& parentID) {
    try {
        parentID = -1;
        const ResultSet r =
            measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_measure_element 3)")
                ->selectStm(selectColumn(kElementTable, "NParentElementID", "NElementID=?", {elementID}));
        parentID = firstInt(r, "NParentElementID", "No Element ID found (getParentElementID)");
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::getParentElementID() failed");
    }
}

void JV_DatabaseMeasure::insertMeasureProperties(type_pTelegram& telegram) {
    try {
        measureAddresses = telegram->getInstructionValue(InstSet, kAddressPath);
        for (const PropertyKind& kind : kProperties) {
            const Json::Value value = telegram->getInstructionValue(InstSet, kind.path);
            if (value.isNull()) continue;
            insertMeasureProperty(kind.type, kind.name, JSON::toText(value, JSON::TextMode::FastWriter));
        }
    } catch (std::exception& e) {
        deleteMeasureProperties(i64MeasureElementID);
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::insertMeasureProperties() failed");
    }
}

void JV_DatabaseMeasure::insertMeasureProperty(SQLInt type, const char* name, const std::string& text) {
    InsertStatement ins;
    ins.setTable(kPropertyTable);
    ins.addColumn("SPropertyName", std::string(name));
    ins.addColumn("SValue", text);
    measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (insert MeasureProperties)")->insertStm(ins);
    const SQLInt propertyID =
        firstInt(measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (select MeasureProperties)")
                     ->selectStm(newestRow(kPropertyTable, "NPropertyID", "SValue=?", {text})),
                 "NPropertyID", "No PropertyID found (Webserver)");
    measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (insert MeasureProperties (element))")
        ->insertStm(elementRow(i64MeasureElementID, type, propertyID));
}

// Channel addresses become column names: only checked ones reach the text.
void JV_DatabaseMeasure::generateMeasureValueTable(type_pTelegram& telegram) {
    bool created = false;
    try {
        const Json::Value addresses = telegram->getInstructionValue(InstSet, kAddressPath);
        std::string reason;
        if (!bValidMeasureAddresses(addresses, reason)) throw ErrorInfoException("Invalid ADRs (" + reason + ")");
        const std::string table = strValueTable(i64MeasureElementID);
        const std::string createTable = "CREATE TABLE " + table +
                                        "(SValue TEXT,NNumMeasures INTEGER,DTStart REAL,DTEnd REAL," +
                                        channelColumns(addresses, " TEXT") + ")";
        measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (execute create measuretable)")
            ->executeStm(createTable);
        created = true;
        const std::string createIndex =
            "CREATE INDEX " + table + "_INDEX ON " + table + "(DTStart,DTEnd," + channelColumns(addresses, "") + ")";
        measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (execute create measuretable index)")
            ->executeStm(createIndex);
    } catch (std::exception& e) {
        // Only a table this call made is removed; a name taken before stays.
        if (created) deleteMeasureValueTable(i64MeasureElementID);
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::generateMeasuerValueTable() failed");
    }
}

void JV_DatabaseMeasure::getMeasurePropertybyElementID(SQLInt elementID, int type, std::vector<std::string>& values) {
    try {
        const SQLInt propertyID =
            firstInt(measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_measure_element 4)")
                         ->selectStm(selectColumn(kElementTable, "NRefID", "NParentElementID=? AND NType=?",
                                                 {elementID, SQLInt{type}})),
                     "NRefID", "No Element ID found (getMeasurePropertybyElementID)");
        const ResultSet r =
            measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_measure_property 2)")
                ->selectStm(selectColumn(kPropertyTable, "SValue", "NPropertyID=?", {propertyID}));
        if (r.empty()) throw ErrorInfoException("No PropertyID found (getMeasurePropertybyElementID)");
        Json::Value stored;
        if (!JSON::parse(r.getText(0, "SValue"), stored)) return;
        for (const Json::Value& entry : stored) values.push_back(entry.asString());
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::getMeasurePropertybyElementID() failed");
    }
}

void JV_DatabaseMeasure::deleteMeasureProperties(SQLInt elementID) {
    try {
        const ResultSet refs =
            measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (select MeasureProperties(NRefID))")
                ->selectStm(selectColumn(kElementTable, "NRefID", "NParentElementID=?", {elementID}));
        for (std::size_t i = 0; i < refs.size(); ++i) {
            measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (delete MeasureProperties)")
                ->deleteStm(deleteWhere(kPropertyTable, "NPropertyID = ?", refs.getInt(i, "NRefID")));
        }
        measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (delete MeasureProperties(NParentElementID)")
            ->deleteStm(deleteWhere(kElementTable, "NParentElementID = ?", elementID));
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::deleteMeasureProperties() failed");
    }
}

// Batches of at most 500 rows with an interruption point after each; the
// first batch that finds fewer rows has emptied the table. An interruption
// leaves the table partly emptied and reaches the caller unwrapped.
void JV_DatabaseMeasure::deleteMeasureValueTable(SQLInt elementID) {
    try {
        const std::string table = strValueTable(elementID);
        const std::string batch = "delete from " + table + " LIMIT " + std::to_string(kDeleteBatchRows);
        SQLInt deleted = 0;
        do {
            const auto db =
                measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (execute drop measuretable)");
            {
                const Database::Database::Lock lock = db->lockConnection();
                db->executeStm(batch);
                deleted = db->changes();
            }
            boost::this_thread::interruption_point();
        } while (deleted >= kDeleteBatchRows);
        measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (execute drop measuretable)")
            ->executeStm("DROP TABLE " + table);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::deleteMeasureValueTable() failed");
    }
}

// The whole name, as SQLite compares names: "..._1" is not "..._12".
bool JV_DatabaseMeasure::isMeasureTablePresent(std::string name) {
    try {
        const ResultSet tables =
            measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (getTables)")->getTables();
        for (const ResultSet::Row& row : tables.getRows()) {
            const std::string* table = row.empty() ? nullptr : boost::any_cast<std::string>(&row[0]);
            if (table != nullptr && bSameName(*table, name)) return true;
        }
        return false;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::isMeasureTablePresent() failed");
    }
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
