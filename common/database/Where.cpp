#include "database/Where.h"

#include <algorithm>
#include <stdexcept>

namespace TALVERON {
namespace Database {

void Where::clear() {
    strClause.clear();
    values.clear();
}

void Where::setWhereClause(const std::string& text) { strClause = text; }

void Where::addValue(const boost::any& value) { values.push_back(value); }

std::string Where::strRender() const {
    if (strClause.empty()) {
        if (!values.empty()) throw std::invalid_argument("where values without a where clause");
        return "";
    }
    if (strClause.find_first_of("';") != std::string::npos || strClause.find("--") != std::string::npos ||
        strClause.find("/*") != std::string::npos) {
        throw std::invalid_argument("where clause \"" + strClause + "\" holds literal text; bind the values");
    }
    const auto placeholders = static_cast<std::size_t>(std::count(strClause.begin(), strClause.end(), '?'));
    if (placeholders != values.size()) {
        throw std::invalid_argument("where clause \"" + strClause + "\" has " + std::to_string(placeholders) +
                                    " placeholders for " + std::to_string(values.size()) + " values");
    }
    return " WHERE " + strClause;
}

}  // namespace Database
}  // namespace TALVERON
