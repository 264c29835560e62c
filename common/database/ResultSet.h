#pragma once
// Rows of a query: each cell a boost::any holding std::string (text),
// SQLInt (integer), double (real), or nothing (NULL). Columns are found by
// name without regard to case.

#include "database/SQLInt.h"

#include <boost/any.hpp>

#include <map>
#include <string>
#include <vector>

namespace TALVERON {
namespace Database {

class ResultSet {
public:
    using Row = std::vector<boost::any>;

    void clear();
    void setColumns(const std::vector<std::string>& names);
    void addRow(Row row);

    bool empty() const { return rows.empty(); }
    std::size_t size() const { return rows.size(); }
    const std::vector<Row>& getRows() const { return rows; }
    const Row& operator[](std::size_t row) const { return rows.at(row); }
    // Lower-cased column name -> index.
    const std::map<std::string, std::size_t>& getColumns() const { return columns; }

    // std::out_of_range for an unknown column or row.
    std::size_t columnIndex(const std::string& name) const;
    const boost::any& get(std::size_t row, const std::string& column) const;
    bool isNull(std::size_t row, const std::string& column) const;
    // Typed reads; std::runtime_error for NULL or another type.
    std::string getText(std::size_t row, const std::string& column) const;
    SQLInt getInt(std::size_t row, const std::string& column) const;
    double getReal(std::size_t row, const std::string& column) const;

private:
    std::map<std::string, std::size_t> columns;
    std::vector<Row> rows;
};

}  // namespace Database
}  // namespace TALVERON
