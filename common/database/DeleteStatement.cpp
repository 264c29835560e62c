#include "database/DeleteStatement.h"

#include "database/SqlIdentifier.h"

namespace TALVERON {
namespace Database {

void DeleteStatement::clear() {
    strTable.clear();
    where.clear();
}

void DeleteStatement::setTable(const std::string& name) { strTable = name; }

RenderedStatement DeleteStatement::render() const {
    RenderedStatement out;
    out.strSQL = "DELETE FROM " + strQuoteIdentifier(strTable) + where.strRender();
    out.values = where.getValues();
    return out;
}

}  // namespace Database
}  // namespace TALVERON
