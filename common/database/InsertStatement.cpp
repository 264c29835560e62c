#include "database/InsertStatement.h"

#include "database/SqlIdentifier.h"

namespace TALVERON {
namespace Database {

void InsertStatement::clear() {
    strTable.clear();
    columns.clear();
}

void InsertStatement::setTable(const std::string& name) { strTable = name; }

void InsertStatement::addColumn(const std::string& name, const boost::any& value) { columns.emplace_back(name, value); }

RenderedStatement InsertStatement::render() const {
    RenderedStatement out;
    out.strSQL = "INSERT INTO " + strQuoteIdentifier(strTable);
    if (columns.empty()) {
        out.strSQL += " DEFAULT VALUES";
        return out;
    }
    // The hot path of measurement rows: one buffer, no temporaries.
    out.strSQL.reserve(out.strSQL.size() + 16 + columns.size() * 24);
    out.strSQL += " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) out.strSQL += ',';
        vAppendQuotedIdentifier(out.strSQL, columns[i].first);
    }
    out.strSQL += ") VALUES (?";
    for (std::size_t i = 1; i < columns.size(); ++i) out.strSQL += ",?";
    out.strSQL += ')';
    out.values.reserve(columns.size());
    for (const auto& column : columns) out.values.push_back(column.second);
    return out;
}

}  // namespace Database
}  // namespace TALVERON
