#pragma once
// Condition of a select, update or delete statement: a clause with "?"
// placeholders and the values bound to them in call order. Values never
// enter the text.

#include <boost/any.hpp>

#include <string>
#include <vector>

namespace TALVERON {
namespace Database {

class Where {
public:
    void clear();
    void setWhereClause(const std::string& text);
    // Binds the next placeholder. An empty any binds NULL.
    void addValue(const boost::any& value);

    const std::string& getWhereClause() const { return strClause; }
    const std::vector<boost::any>& getValues() const { return values; }
    bool empty() const { return strClause.empty(); }

    // " WHERE <clause>", or "" without a clause. std::invalid_argument when the
    // clause holds a quoted literal, a ';' or a comment, or when the number of
    // placeholders differs from the number of values.
    std::string strRender() const;

private:
    std::string strClause;
    std::vector<boost::any> values;
};

}  // namespace Database
}  // namespace TALVERON
