#include "database/ResultSet.h"

#include <boost/algorithm/string/case_conv.hpp>

#include <stdexcept>

namespace TALVERON {
namespace Database {

namespace {

template <typename T>
T typed(const boost::any& cell, const std::string& column, const char* type) {
    if (cell.empty()) throw std::runtime_error("column \"" + column + "\" is NULL, " + type + " expected");
    const T* value = boost::any_cast<T>(&cell);
    if (value == nullptr) throw std::runtime_error("column \"" + column + "\" holds no " + type);
    return *value;
}

}  // namespace

void ResultSet::clear() {
    columns.clear();
    rows.clear();
}

void ResultSet::setColumns(const std::vector<std::string>& names) {
    columns.clear();
    for (std::size_t i = 0; i < names.size(); ++i) columns.emplace(boost::algorithm::to_lower_copy(names[i]), i);
}

void ResultSet::addRow(Row row) { rows.push_back(std::move(row)); }

std::size_t ResultSet::columnIndex(const std::string& name) const {
    const auto it = columns.find(boost::algorithm::to_lower_copy(name));
    if (it == columns.end()) throw std::out_of_range("no column \"" + name + "\" in the result");
    return it->second;
}

const boost::any& ResultSet::get(std::size_t row, const std::string& column) const {
    return rows.at(row).at(columnIndex(column));
}

bool ResultSet::isNull(std::size_t row, const std::string& column) const { return get(row, column).empty(); }

std::string ResultSet::getText(std::size_t row, const std::string& column) const {
    return typed<std::string>(get(row, column), column, "text");
}

SQLInt ResultSet::getInt(std::size_t row, const std::string& column) const {
    return typed<SQLInt>(get(row, column), column, "integer");
}

double ResultSet::getReal(std::size_t row, const std::string& column) const {
    return typed<double>(get(row, column), column, "real");
}

}  // namespace Database
}  // namespace TALVERON
