#pragma once
// DELETE builder: table and condition.

#include "database/RenderedStatement.h"
#include "database/Where.h"

#include <string>

namespace TALVERON {
namespace Database {

class DeleteStatement {
public:
    void clear();
    void setTable(const std::string& name);
    Where& getWhere() { return where; }
    const Where& getWhere() const { return where; }

    // std::invalid_argument for a bad name or condition.
    RenderedStatement render() const;

private:
    std::string strTable;
    Where where;
};

}  // namespace Database
}  // namespace TALVERON
