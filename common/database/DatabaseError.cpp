#include "database/DatabaseError.h"

#include <sqlite3.h>

namespace TALVERON {
namespace Database {

DatabaseError DatabaseError::fromSQLite(sqlite3* db, int code, const std::string& step, const std::string& sql) {
    const std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return DatabaseError(code, step + " \"" + sql + "\": " + message + " (" + std::to_string(code) + ")");
}

}  // namespace Database
}  // namespace TALVERON
