#include "database/SQLiteStatement.h"

#include "database/DatabaseError.h"
#include "database/SQLInt.h"

#include <boost/core/demangle.hpp>
#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace TALVERON {
namespace Database {

namespace {

bool bOnlyTail(const char* tail) {
    for (; tail != nullptr && *tail != '\0'; ++tail) {
        if (*tail != ';' && *tail != ' ' && *tail != '\t' && *tail != '\r' && *tail != '\n') return false;
    }
    return true;
}

template <typename T>
bool bIs(const boost::any& value) {
    return value.type() == typeid(T);
}

template <typename T>
SQLInt sqlIntOf(const boost::any& value) {
    const T v = boost::any_cast<T>(value);
    if (static_cast<unsigned long long>(v) > static_cast<unsigned long long>(std::numeric_limits<SQLInt>::max())) {
        throw std::out_of_range("value " + std::to_string(v) + " does not fit a 64-bit signed integer");
    }
    return static_cast<SQLInt>(v);
}

}  // namespace

SQLiteStatement::SQLiteStatement(sqlite3* handle, const std::string& sql) : db(handle), strSQL(sql) {
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw DatabaseError::fromSQLite(db, rc, "prepare", sql);
    }
    if (stmt == nullptr || !bOnlyTail(tail)) {
        sqlite3_finalize(stmt);
        throw DatabaseError(SQLITE_MISUSE, "prepare \"" + sql + "\": not exactly one statement");
    }
}

SQLiteStatement::~SQLiteStatement() { sqlite3_finalize(stmt); }

void SQLiteStatement::bind(const std::vector<boost::any>& values) {
    sqlite3_reset(stmt);
    int rc = sqlite3_clear_bindings(stmt);
    if (rc != SQLITE_OK) throw DatabaseError::fromSQLite(db, rc, "clear bindings of", strSQL);
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != static_cast<int>(values.size())) {
        throw DatabaseError(SQLITE_RANGE, "bind \"" + strSQL + "\": " + std::to_string(values.size()) +
                                              " values for " + std::to_string(expected) + " parameters");
    }
    for (std::size_t i = 0; i < values.size(); ++i) bindOne(static_cast<int>(i) + 1, values[i]);
}

void SQLiteStatement::bindOne(int index, const boost::any& value) {
    int rc = SQLITE_OK;
    if (value.empty()) {
        rc = sqlite3_bind_null(stmt, index);
    } else if (bIs<std::string>(value)) {
        const std::string& text = boost::any_cast<const std::string&>(value);
        rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (bIs<const char*>(value) || bIs<char*>(value)) {
        const char* text = bIs<char*>(value) ? boost::any_cast<char*>(value) : boost::any_cast<const char*>(value);
        rc = text == nullptr ? sqlite3_bind_null(stmt, index) : sqlite3_bind_text(stmt, index, text, -1, SQLITE_TRANSIENT);
    } else if (bIs<double>(value)) {
        rc = sqlite3_bind_double(stmt, index, boost::any_cast<double>(value));
    } else if (bIs<float>(value)) {
        rc = sqlite3_bind_double(stmt, index, boost::any_cast<float>(value));
    } else if (bIs<long long>(value)) {
        rc = sqlite3_bind_int64(stmt, index, boost::any_cast<long long>(value));
    } else if (bIs<long>(value)) {
        rc = sqlite3_bind_int64(stmt, index, boost::any_cast<long>(value));
    } else if (bIs<int>(value)) {
        rc = sqlite3_bind_int64(stmt, index, boost::any_cast<int>(value));
    } else if (bIs<short>(value)) {
        rc = sqlite3_bind_int64(stmt, index, boost::any_cast<short>(value));
    } else if (bIs<unsigned short>(value)) {
        rc = sqlite3_bind_int64(stmt, index, boost::any_cast<unsigned short>(value));
    } else if (bIs<unsigned int>(value)) {
        rc = sqlite3_bind_int64(stmt, index, boost::any_cast<unsigned int>(value));
    } else if (bIs<unsigned long>(value)) {
        rc = sqlite3_bind_int64(stmt, index, sqlIntOf<unsigned long>(value));
    } else if (bIs<unsigned long long>(value)) {
        rc = sqlite3_bind_int64(stmt, index, sqlIntOf<unsigned long long>(value));
    } else if (bIs<bool>(value)) {
        rc = sqlite3_bind_int64(stmt, index, boost::any_cast<bool>(value) ? 1 : 0);
    } else {
        throw DatabaseError(SQLITE_MISMATCH, "bind \"" + strSQL + "\": parameter " + std::to_string(index) +
                                                 " has the unbindable type " + boost::core::demangle(value.type().name()));
    }
    if (rc != SQLITE_OK) throw DatabaseError::fromSQLite(db, rc, "bind parameter " + std::to_string(index) + " of", strSQL);
}

bool SQLiteStatement::step() {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw DatabaseError::fromSQLite(db, rc, "step", strSQL);
}

void SQLiteStatement::reset() {
    // The code of a failed step comes back here too; step has reported it.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
}

int SQLiteStatement::columnCount() const { return sqlite3_column_count(stmt); }

std::string SQLiteStatement::columnName(int index) const {
    const char* name = sqlite3_column_name(stmt, index);
    if (name == nullptr) throw DatabaseError(SQLITE_NOMEM, "column name of \"" + strSQL + "\": out of memory");
    return name;
}

boost::any SQLiteStatement::column(int index) const {
    switch (sqlite3_column_type(stmt, index)) {
        case SQLITE_INTEGER:
            return static_cast<SQLInt>(sqlite3_column_int64(stmt, index));
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt, index);
        case SQLITE_NULL:
            return boost::any();
        default: {
            const void* data = sqlite3_column_blob(stmt, index);
            const int size = sqlite3_column_bytes(stmt, index);
            if (data == nullptr && size > 0) {
                throw DatabaseError::fromSQLite(db, sqlite3_errcode(db), "read column of", strSQL);
            }
            return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
        }
    }
}

}  // namespace Database
}  // namespace TALVERON
