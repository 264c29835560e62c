#pragma once
// UPDATE builder: "SET column=?" per column in call order, then the
// condition's values.

#include "database/RenderedStatement.h"
#include "database/Where.h"

#include <boost/any.hpp>

#include <string>
#include <utility>
#include <vector>

namespace TALVERON {
namespace Database {

class UpdateStatement {
public:
    void clear();
    void setTable(const std::string& name);
    // An empty any stores NULL.
    void addColumn(const std::string& name, const boost::any& value);
    Where& getWhere() { return where; }
    const Where& getWhere() const { return where; }

    // std::invalid_argument for a bad name or condition, or nothing to set.
    RenderedStatement render() const;

private:
    std::string strTable;
    std::vector<std::pair<std::string, boost::any>> columns;
    Where where;
};

}  // namespace Database
}  // namespace TALVERON
