// The export's reads of a stored run's value table: its row count, its
// first ROWID and blocks of row texts by ROWID.

#include "JV_DatabaseMeasure.h"

#include "ExceptionLog.h"
#include "Logger.h"

namespace TALVERON {
namespace HighLevelCommunication {

using Database::ResultSet;
using Database::SQLInt;

namespace {

// The first cell of the first row; 0 without a row or for NULL.
SQLInt i64FirstCell(const ResultSet& rows) {
    if (rows.empty() || rows[0].empty() || rows[0][0].empty()) return 0;
    return boost::any_cast<SQLInt>(rows[0][0]);
}

// The SValue text of a row by its column index; NULL gives the empty text,
// another type the result set's own error.
std::string strCellText(const ResultSet& rows, std::size_t row, std::size_t column) {
    const boost::any& cell = rows[row].at(column);
    if (cell.empty()) return std::string();
    const std::string* text = boost::any_cast<std::string>(&cell);
    return text != nullptr ? *text : rows.getText(row, "SValue");
}

}  // namespace

// The name is made from the element id the catalogue holds for the run,
// never from the caller's text.
std::string JV_DatabaseMeasure::strRunValueTable(SQLInt measureId) {
    SQLInt element = 0;
    getElementIDbyMeasureID(measureId, element);
    return strValueTable(element);
}

SQLInt JV_DatabaseMeasure::getMeasureRowCount(SQLInt measureId) {
    try {
        open();
        const std::string table = strRunValueTable(measureId);
        auto db = measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_measure_value)");
        return i64FirstCell(db->executeQuery("select count(*) from " + table));
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::getMeasureRowCount() failed");
    }
}

SQLInt JV_DatabaseMeasure::getMeasureRowStartPosition(SQLInt measureId) {
    try {
        open();
        const std::string table = strRunValueTable(measureId);
        auto db = measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (execute Min(ROWID))");
        return i64FirstCell(db->executeQuery("select MIN(ROWID) as NMinRowID from " + table));
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::getMeasureRowStartPosition() failed");
    }
}

// ROWIDs [position, position + count); a block that would reach past the
// largest ROWID takes everything from position on.
void JV_DatabaseMeasure::getMeasureTelegrams(SQLInt measureId, SQLInt position, std::vector<std::string>& rows,
                                             SQLInt count) {
    try {
        open();
        const std::string table = strRunValueTable(measureId);
        Logger& log = Logger::Instance();
        log.Log("In JV_DatabaseMeasure::getMeasureTelegrams", 2);
        if (count <= 0) return;
        Database::SelectStatement select;
        select.setTable(table);
        select.addColumn("SValue");
        select.getWhere().addValue(position);
        SQLInt end = 0;
        if (__builtin_add_overflow(position, count, &end)) {
            select.getWhere().setWhereClause("ROWID >= ?");
        } else {
            select.getWhere().setWhereClause("ROWID >= ? AND ROWID < ?");
            select.getWhere().addValue(end);
        }
        auto db = measureConnection("(THIS IS NO ERROR) isConnectionOpen not open (select ROWID)");
        const ResultSet found = db->selectStm(select);
        log.Log("showing veResult:", 1);
        const bool logRows = log.isLog(1);
        const std::size_t column = found.empty() ? 0 : found.columnIndex("SValue");
        for (std::size_t i = 0; i < found.size(); ++i) {
            rows.push_back(strCellText(found, i, column));
            if (logRows) log.Log(rows.back(), 1);
        }
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::getMeasureTelegrams() failed");
    }
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
