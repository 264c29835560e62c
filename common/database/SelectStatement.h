#pragma once
// SELECT builder. A column is a name (checked and quoted) or an aggregate
// such as "count(*)" or "MAX(ROWID)" made of names, known functions,
// parentheses, '*' and ','. The order is "name [ASC|DESC], ..."; the limit is
// bound like the condition's values.

#include "database/RenderedStatement.h"
#include "database/Where.h"

#include <string>
#include <vector>

namespace TALVERON {
namespace Database {

class SelectStatement {
public:
    void clear();
    void addColumn(const std::string& name);
    void setTable(const std::string& name);
    Where& getWhere() { return where; }
    const Where& getWhere() const { return where; }
    void setOrderBy(const std::string& text);
    void setLimit(long long count);  // 0 or less: no limit

    // std::invalid_argument for a bad name, column, order or condition.
    RenderedStatement render() const;

private:
    std::vector<std::string> columns;
    std::string strTable;
    Where where;
    std::string strOrderBy;
    long long llLimit = 0;
};

}  // namespace Database
}  // namespace TALVERON
