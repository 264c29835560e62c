#pragma once
// What a statement builder hands the connection: the SQL text with "?"
// placeholders and the values bound to them, in order.

#include <boost/any.hpp>

#include <string>
#include <vector>

namespace TALVERON {
namespace Database {

struct RenderedStatement {
    std::string strSQL;
    std::vector<boost::any> values;
};

}  // namespace Database
}  // namespace TALVERON
