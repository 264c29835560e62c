#pragma once
// An SQLite return code other than success, as one error that names the step
// and the statement.

#include <stdexcept>
#include <string>

struct sqlite3;

namespace TALVERON {
namespace Database {

class DatabaseError : public std::runtime_error {
public:
    DatabaseError(int code, const std::string& text) : std::runtime_error(text), iCode(code) {}
    // "<step> \"<sql>\": <engine message> (<code>)"; db may be null.
    static DatabaseError fromSQLite(sqlite3* db, int code, const std::string& step, const std::string& sql);
    int getCode() const { return iCode; }

private:
    int iCode;
};

}  // namespace Database
}  // namespace TALVERON
