#include "database/UpdateStatement.h"

#include "database/SqlIdentifier.h"

#include <stdexcept>

namespace TALVERON {
namespace Database {

void UpdateStatement::clear() {
    strTable.clear();
    columns.clear();
    where.clear();
}

void UpdateStatement::setTable(const std::string& name) { strTable = name; }

void UpdateStatement::addColumn(const std::string& name, const boost::any& value) { columns.emplace_back(name, value); }

RenderedStatement UpdateStatement::render() const {
    if (columns.empty()) throw std::invalid_argument("update of \"" + strTable + "\" sets no column");
    RenderedStatement out;
    out.strSQL = "UPDATE " + strQuoteIdentifier(strTable) + " SET ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        out.strSQL += (i ? "," : "") + strQuoteIdentifier(columns[i].first) + "=?";
        out.values.push_back(columns[i].second);
    }
    out.strSQL += where.strRender();
    out.values.insert(out.values.end(), where.getValues().begin(), where.getValues().end());
    return out;
}

}  // namespace Database
}  // namespace TALVERON
