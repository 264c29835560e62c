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
    std::string names;
    std::string marks;
    for (const auto& column : columns) {
        names += (names.empty() ? "" : ",") + strQuoteIdentifier(column.first);
        marks += marks.empty() ? "?" : ",?";
        out.values.push_back(column.second);
    }
    out.strSQL += " (" + names + ") VALUES (" + marks + ")";
    return out;
}

}  // namespace Database
}  // namespace TALVERON
