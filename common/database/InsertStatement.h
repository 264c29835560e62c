#pragma once
// INSERT builder: one bound value per column, in column order.

#include "database/RenderedStatement.h"

#include <boost/any.hpp>

#include <string>
#include <utility>
#include <vector>

namespace TALVERON {
namespace Database {

class InsertStatement {
public:
    void clear();
    void setTable(const std::string& name);
    // An empty any stores NULL.
    void addColumn(const std::string& name, const boost::any& value);

    // std::invalid_argument for a bad table or column name.
    RenderedStatement render() const;

private:
    std::string strTable;
    std::vector<std::pair<std::string, boost::any>> columns;
};

}  // namespace Database
}  // namespace TALVERON
