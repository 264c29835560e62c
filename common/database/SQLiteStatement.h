#pragma once
// One prepared statement: prepared once, then bound, stepped and reset for
// every use. Every return code is checked; a failure raises DatabaseError.

#include <boost/any.hpp>

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace TALVERON {
namespace Database {

class SQLiteStatement {
public:
    // Exactly one statement; text after it other than blanks and ';' raises.
    SQLiteStatement(sqlite3* db, const std::string& sql);
    ~SQLiteStatement();
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;

    // Clears earlier bindings. Text, integers, reals and bool bind by type; an
    // empty any binds NULL; any other type raises.
    void bind(const std::vector<boost::any>& values);
    // True while a row is available.
    bool step();
    // Back to the start, bindings cleared; ready for the next use.
    void reset();

    int columnCount() const;
    std::string columnName(int index) const;
    // std::string, SQLInt, double or empty (NULL); a blob comes as std::string.
    boost::any column(int index) const;
    const std::string& sql() const { return strSQL; }

private:
    void bindOne(int index, const boost::any& value);

    sqlite3* db;
    sqlite3_stmt* stmt = nullptr;
    std::string strSQL;
};

}  // namespace Database
}  // namespace TALVERON
